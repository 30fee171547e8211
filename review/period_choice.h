#pragma once

#include "review/grade_audit.h"
#include "review/tab_frame.h"

#include <QDate>
#include <QObject>
#include <optional>
#include <span>

class QComboBox;
class QSpinBox;
class QWidget;

namespace korvela {

class DatePicker;

// The period a tab's figures are of: 按月, 按季度, 按年 or 自定义, the year, the month or the quarter,
// and the days from and to. Editing the days makes the period 自定义; each of months and quarters
// keeps its own choice. Its five controls are the tab's, named by the first five `texts` in the
// order kind, year, month or quarter, from, to; the tab lays them out.
class PeriodChoice final : public QObject
{
    Q_OBJECT
public:
    // In the order of the kind box.
    enum Kind { Month, Quarter, Year, Custom };

    PeriodChoice(QWidget* tab, std::span<const ChoiceText> texts, const QDate& today);

    void chooseKind(int kind);
    // The period chosen, or nothing when its days are missing or out of order.
    std::optional<AuditPeriod> period() const;

signals:
    // The period changed.
    void chosen();

private:
    void choosePart(int part);
    void fillParts();
    void periodChosen();
    void editDates();

    // The month (0..11) and the quarter (0..3) last chosen.
    int m_month = 0;
    int m_quarter = 0;
    QComboBox* m_kind = nullptr;
    QSpinBox* m_year = nullptr;
    QComboBox* m_part = nullptr;
    DatePicker* m_from = nullptr;
    DatePicker* m_to = nullptr;
};

} // namespace korvela
