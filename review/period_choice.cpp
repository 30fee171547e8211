#include "review/period_choice.h"

#include "widgets/date_picker.h"

#include <QComboBox>
#include <QSpinBox>

namespace korvela {

namespace {

// In the order of PeriodChoice::Kind.
constexpr const char16_t* kKinds[] = {u"按月", u"按季度", u"按年", u"自定义"};
constexpr const char16_t* kQuarters[] = {u"第一季度", u"第二季度", u"第三季度", u"第四季度"};

} // namespace

PeriodChoice::PeriodChoice(QWidget* tab, std::span<const ChoiceText> texts, const QDate& today)
    : QObject(tab)
    , m_month(today.month() - 1)
    , m_quarter((today.month() - 1) / 3)
{
    m_kind = named(new QComboBox(tab), texts[0]);
    for (const char16_t* kind : kKinds)
        m_kind->addItem(QString::fromUtf16(kind));
    m_year = named(new QSpinBox(tab), texts[1]);
    m_year->setRange(1900, 9999);
    m_year->setSuffix(QStringLiteral(" 年"));
    m_year->setValue(today.year());
    m_part = named(new QComboBox(tab), texts[2]);
    m_from = named(new DatePicker(tab), texts[3]);
    m_to = named(new DatePicker(tab), texts[4]);

    connect(m_kind, &QComboBox::activated, this, &PeriodChoice::chooseKind);
    connect(m_year, &QSpinBox::valueChanged, this, &PeriodChoice::periodChosen);
    connect(m_part, &QComboBox::activated, this, &PeriodChoice::choosePart);
    connect(m_from, &QDateEdit::dateChanged, this, &PeriodChoice::editDates);
    connect(m_to, &QDateEdit::dateChanged, this, &PeriodChoice::editDates);
}

void PeriodChoice::fillParts()
{
    const QSignalBlocker block(m_part);
    m_part->clear();
    const int kind = m_kind->currentIndex();
    if (kind == Month) {
        for (int m = 1; m <= 12; ++m)
            m_part->addItem(QStringLiteral("%1月").arg(m));
        m_part->setCurrentIndex(m_month);
    } else if (kind == Quarter) {
        for (const char16_t* quarter : kQuarters)
            m_part->addItem(QString::fromUtf16(quarter));
        m_part->setCurrentIndex(m_quarter);
    }
    m_part->setVisible(kind == Month || kind == Quarter);
    m_year->setEnabled(kind != Custom);
}

void PeriodChoice::chooseKind(int kind)
{
    m_kind->setCurrentIndex(kind);
    fillParts();
    periodChosen();
}

void PeriodChoice::choosePart(int part)
{
    // Each kind keeps its own choice, so going from months to quarters and back keeps both.
    (m_kind->currentIndex() == Month ? m_month : m_quarter) = part;
    periodChosen();
}

std::optional<AuditPeriod> PeriodChoice::period() const
{
    const int year = m_year->value();
    switch (Kind(m_kind->currentIndex())) {
    case Month:
        return monthPeriod(year, m_part->currentIndex() + 1);
    case Quarter:
        return quarterPeriod(year, m_part->currentIndex() + 1);
    case Year:
        return yearPeriod(year);
    case Custom:
        break;
    }
    const std::optional<QDate> from = m_from->value();
    const std::optional<QDate> to = m_to->value();
    if (!from || !to || *from > *to)
        return std::nullopt;
    return AuditPeriod{*from, *to};
}

void PeriodChoice::periodChosen()
{
    if (m_kind->currentIndex() != Custom) {
        if (const std::optional<AuditPeriod> p = period()) {
            const QSignalBlocker blockFrom(m_from);
            const QSignalBlocker blockTo(m_to);
            m_from->setValue(p->from);
            m_to->setValue(p->to);
        }
    }
    emit chosen();
}

void PeriodChoice::editDates()
{
    if (m_kind->currentIndex() != Custom) {
        m_kind->setCurrentIndex(Custom);
        fillParts();
    }
    emit chosen();
}

} // namespace korvela
