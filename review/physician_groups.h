#pragma once

#include "review/follow_up.h"
#include "review/grade_audit.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <algorithm>
#include <map>
#include <vector>

namespace korvela {

// The figures of each physician, told apart as the save tells names apart (trimmed, Latin letters
// in either case), each shown as the spelling with the largest weight; Figures has a `physician`.
template <typename Figures> class PhysicianGroups
{
public:
    // The figures of the physician the stored text names; the spelling gains `weight`. A text
    // already seen costs one look-up.
    Figures& of(const QString& stored, int weight)
    {
        auto known = m_byStored.constFind(stored);
        if (known == m_byStored.constEnd())
            known = m_byStored.insert(stored, &m_groups[personKey(stored)]);
        Group& g = **known;
        g.spellings[trimBlanks(stored)] += weight;
        return g.figures;
    }

    // The figures with their names, by name (Chinese order), those without a name last.
    std::vector<Figures> take()
    {
        std::vector<Figures> out;
        for (auto& [key, g] : m_groups) {
            g.figures.physician = std::max_element(g.spellings.begin(), g.spellings.end(),
                                                   [](const auto& a, const auto& b) { return a.second < b.second; })
                                      ->first;
            out.push_back(std::move(g.figures));
        }
        QCollator chinese{QLocale(QLocale::Chinese, QLocale::China)};
        std::sort(out.begin(), out.end(), [&](const Figures& a, const Figures& b) {
            if (a.physician.isEmpty() != b.physician.isEmpty())
                return b.physician.isEmpty();
            return chinese.compare(a.physician, b.physician) < 0;
        });
        return out;
    }

private:
    struct Group
    {
        Figures figures;
        std::map<QString, int> spellings;
    };
    std::map<QString, Group> m_groups;
    QHash<QString, Group*> m_byStored;
};

} // namespace korvela
