// Makes a report database like a busy department's after years of use: about one patient for
// every three reports, each coming back under her screening number (numbered by the year of her
// first visit) with her name and a growing age; grades spread as in a screening programme (mostly
// 1-2, some 3, a few per cent 0 and 4, about 1 % 5, very few 6), the options and the advice as the
// grade asks; most follow-ups done near their due date; twenty physicians; examination dates
// from 2005 to 2024, entered in date order, a few days late at times. Most grade 4-5 examinations
// have their biopsy's pathology result days to weeks later (cancer in about a quarter of grade 4
// and nine in ten of grade 5, a fifth of cancers 导管原位癌, a few 未取得/不满意, some confirmed by
// the excision after), and now and then a cancer turns up within a year of a negative one.
//
//   make_reports <Data.Dat> <reports> [seed]
//
// The same seed makes the same file. The reports are made from data/schema.sql, as setup makes
// the file; the upgrade then makes the newer tables and the results go in through the store. An
// existing file is refused.

#include "admin/upgrade.h"
#include "records/pathology.h"
#include "store/sqlite_database.h"

#include <QDate>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

struct Weighted
{
    const char* text;
    double weight;
};

// The most common surnames with their share of the population in per cent; the rest share "其他".
constexpr Weighted kSurnames[] = {
    {"王", 7.1}, {"李", 7.0}, {"张", 6.7},    {"刘", 5.4},    {"陈", 4.5},   {"杨", 3.1}, {"黄", 2.6},
    {"赵", 2.3}, {"吴", 2.0}, {"周", 1.9},    {"徐", 1.7},    {"孙", 1.5},   {"马", 1.4}, {"朱", 1.3},
    {"胡", 1.3}, {"郭", 1.2}, {"何", 1.2},    {"高", 1.1},    {"林", 1.1},   {"罗", 1.0}, {"郑", 1.0},
    {"梁", 0.9}, {"谢", 0.8}, {"宋", 0.8},    {"唐", 0.8},    {"许", 0.7},   {"韩", 0.7}, {"冯", 0.7},
    {"邓", 0.7}, {"曹", 0.6}, {"彭", 0.6},    {"曾", 0.6},    {"肖", 0.6},   {"田", 0.6}, {"董", 0.5},
    {"袁", 0.5}, {"潘", 0.5}, {"于", 0.5},    {"蒋", 0.5},    {"蔡", 0.5},   {"余", 0.5}, {"杜", 0.5},
    {"叶", 0.4}, {"程", 0.4}, {"苏", 0.4},    {"魏", 0.4},    {"吕", 0.4},   {"丁", 0.4}, {"任", 0.4},
    {"沈", 0.4}, {"姚", 0.4}, {"卢", 0.4},    {"姜", 0.3},    {"崔", 0.3},   {"钟", 0.3}, {"谭", 0.3},
    {"陆", 0.3}, {"汪", 0.3}, {"范", 0.3},    {"金", 0.3},    {"石", 0.3},   {"廖", 0.3}, {"贾", 0.3},
    {"夏", 0.3}, {"韦", 0.3}, {"付", 0.3},    {"方", 0.3},    {"白", 0.2},   {"邹", 0.2}, {"孟", 0.2},
    {"熊", 0.2}, {"秦", 0.2}, {"邱", 0.2},    {"江", 0.2},    {"尹", 0.2},   {"薛", 0.2}, {"闫", 0.2},
    {"段", 0.2}, {"雷", 0.2}, {"侯", 0.2},    {"龙", 0.2},    {"史", 0.2},   {"陶", 0.2}, {"黎", 0.2},
    {"贺", 0.2}, {"顾", 0.2}, {"毛", 0.2},    {"郝", 0.2},    {"龚", 0.2},   {"邵", 0.2}, {"万", 0.2},
    {"钱", 0.2}, {"严", 0.2}, {"覃", 0.1},    {"武", 0.2},    {"戴", 0.2},   {"莫", 0.1}, {"孔", 0.1},
    {"向", 0.1}, {"汤", 0.1}, {"欧阳", 0.05}, {"司马", 0.01}, {"上官", 0.01}};

// Characters of women's given names, the commonest first.
constexpr const char* kGiven[] = {
    "秀", "英", "华", "玲", "芳", "丽", "娟", "敏", "静", "燕", "红", "梅", "霞", "艳", "萍", "琴", "兰",
    "凤", "云", "洁", "婷", "雪", "慧", "倩", "颖", "琳", "晶", "欣", "悦", "佳", "雅", "楠", "春", "桂",
    "淑", "珍", "莉", "娜", "琼", "翠", "菊", "荣", "素", "月", "琪", "瑶", "妍", "晓", "小", "文", "明",
    "新", "亚", "金", "玉", "美", "爱", "宁", "平", "海", "蓉", "莹", "丹", "薇", "蕾", "璐", "露", "思",
    "梦", "嘉", "怡", "馨", "彤", "诗", "雯", "琦", "娇", "凌", "惠", "香", "珊", "艺", "秋", "冬"};

constexpr const char* kPhysicians[] = {"王建国", "李明",   "张丽华", "刘伟",   "陈静",   "杨帆", "赵敏",
                                       "黄海燕", "周晓东", "吴秀兰", "徐立新", "孙红梅", "马俊", "朱丹",
                                       "胡波",   "郭晶",   "何平",   "林雪",   "罗建华", "郑玉"};

constexpr const char* kClinical[] = {"双乳对称，未触及明显肿块，双腋下未触及肿大淋巴结",
                                     "双乳腺体增厚，呈颗粒状，轻压痛",
                                     "右乳外上象限可触及一大小约2×2cm肿块，质韧，边界清，活动度可",
                                     "左乳内上象限可触及片状增厚区，质软，无压痛",
                                     "双乳皮肤无红肿，乳头无内陷及溢液",
                                     "左乳头挤压可见少量淡黄色溢液",
                                     "右乳外上象限可触及多个小结节，质韧，活动可",
                                     "双乳未见明显异常"};

constexpr const char* kQuadrants[] = {"外上象限", "外下象限", "内上象限", "内下象限", "乳晕区", "乳头后方"};
constexpr const char* kEchoes[] = {"低回声结节", "无回声区", "等回声结节", "混合回声包块", "低回声区"};
constexpr const char* kMargins[] = {"边界清，形态规则", "边界尚清，形态欠规则",
                                    "边界不清，形态不规则，呈蟹足样", "边界清，内透声好"};
constexpr const char* kFlow[] = {"CDFI未见明显血流信号", "CDFI可见点状血流信号", "CDFI可见较丰富血流信号"};

// What the report says, by the examination's grade (BI-RADS 0 to 6); a side is put before the
// finding of grades 3 to 6.
constexpr const char* kImpressions[7][3] = {
    {"局部结构扭曲，需进一步影像学评估（BI-RADS 0类）", "可疑钙化，建议加照点压放大片（BI-RADS 0类）",
     "致密型腺体，评估不完全（BI-RADS 0类）"},
    {"双乳未见明显异常（BI-RADS 1类）", "双乳腺增生（BI-RADS 1类）", "乳腺导管扩张（BI-RADS 1类）"},
    {"乳腺囊肿（BI-RADS 2类）", "双乳腺增生伴良性钙化（BI-RADS 2类）", "腋前淋巴结（BI-RADS 2类）"},
    {"结节，考虑纤维腺瘤（BI-RADS 3类）", "腺体增生伴结节形成（BI-RADS 3类）", "簇状小囊肿（BI-RADS 3类）"},
    {"占位，建议穿刺活检（BI-RADS 4a类）", "实性结节，边界不清（BI-RADS 4b类）",
     "不规则低回声，可疑恶性（BI-RADS 4c类）"},
    {"肿物，恶性可能大（BI-RADS 5类）", "不规则肿块伴簇状钙化，高度提示恶性（BI-RADS 5类）",
     "毛刺状肿块（BI-RADS 5类）"},
    {"乳腺癌穿刺活检后（BI-RADS 6类）", "乳腺癌新辅助化疗中（BI-RADS 6类）", "病理已证实恶性（BI-RADS 6类）"}};
constexpr const char* kSides[] = {"左乳", "右乳", "双乳"};

// The thirteen handling options A15..A27, as bits of one number.
enum Option : unsigned {
    NoHandling = 1u << 0,
    CoreNeedle = 1u << 2,
    OpenBiopsy = 1u << 3,
    Mammotome = 1u << 4,
    Surgery = 1u << 6,
    FrozenSection = 1u << 7,
    ThreeMonths = 1u << 8,
    SixMonths = 1u << 9,
    OneYear = 1u << 10,
    Ultrasound = 1u << 11,
    Mammography = 1u << 12,
};

// The advice written for the options checked, the first that applies.
constexpr std::pair<unsigned, const char*> kHandling[] = {
    {Surgery | CoreNeedle, "建议空心针穿刺活检，必要时手术治疗"},
    {Surgery, "建议手术治疗"},
    {CoreNeedle, "建议空心针穿刺活检"},
    {Mammotome, "建议真空辅助活检"},
    {OpenBiopsy, "建议切除活检"},
    {ThreeMonths, "建议三个月后复查"},
    {SixMonths, "建议六个月后复查"},
    {OneYear, "建议一年后复查"},
    {Ultrasound | Mammography, "建议进一步影像学检查"},
    {Ultrasound, "建议加做乳腺超声检查"},
    {Mammography, "建议加照钼靶点压放大片"},
    {NoHandling, "定期随访"},
};

constexpr const char* kHu[] = {"IA", "IB", "IIA", "IIB", "III", "IV"};
constexpr const char* kDensity[] = {"a", "b", "c", "d"};

// Pathology, as table `pathology` holds it.
constexpr const char* kProcedures[] = {"细针抽吸", "空心针穿刺", "真空辅助活检", "手术切除", "其它"};
enum Procedure { FineNeedle, CoreBiopsy, VacuumBiopsy, Excision, OtherProcedure };
constexpr const char* kResults[] = {"良性", "高危病变", "导管原位癌", "浸润性癌", "未取得/不满意"};
enum Finding { Benign, HighRisk, InSitu, Invasive, Unsatisfactory };
constexpr const char* kResultSides[] = {"左", "右", "双侧"};
constexpr const char* kNotes[] = {"", "", "", "浸润性导管癌 II级", "浸润性小叶癌", "低级别", "高级别，伴粉刺样坏死",
                                  "纤维腺瘤", "导管内乳头状瘤", "非典型导管增生", "标本量少"};

class Generator
{
public:
    explicit Generator(unsigned seed)
        : m_rng(seed)
    {
        std::vector<double> weights;
        for (const Weighted& s : kSurnames)
            weights.push_back(s.weight);
        m_surname = std::discrete_distribution<int>(weights.begin(), weights.end());
    }

    template <typename T, std::size_t N> const T& pick(const T (&items)[N])
    {
        return items[std::uniform_int_distribution<std::size_t>(0, N - 1)(m_rng)];
    }
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_rng); }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_rng); }
    double normal(double mean, double deviation) { return std::normal_distribution<>(mean, deviation)(m_rng); }
    // Days to wait: `least` and an exponential number of days of mean `mean` after it.
    int wait(int least, double mean) { return least + int(std::exponential_distribution<>(1.0 / mean)(m_rng)); }

    std::string name()
    {
        std::string n = kSurnames[std::size_t(m_surname(m_rng))].text;
        // Commoner given-name characters come up more often.
        const auto given = [&] {
            const int count = int(std::size(kGiven));
            const int i = std::min(count - 1, int(std::exponential_distribution<double>(1.0 / 20)(m_rng)));
            return kGiven[i];
        };
        n += given();
        if (chance(0.75))
            n += given();
        return n;
    }

    std::string ultrasound(int grade, int side)
    {
        if (grade <= 2 && chance(0.6))
            return "双乳腺体结构紊乱，回声不均，未见明显占位性病变。双腋下未见明显肿大淋巴结。";
        std::ostringstream s;
        s << kSides[side] << pick(kQuadrants) << "可见一" << pick(kEchoes) << "，大小约"
          << between(3, 10 + 5 * grade) << "×" << between(2, 8 + 4 * grade) << "mm，"
          << kMargins[std::min(3, grade <= 3 ? (chance(0.5) ? 0 : 3) : grade - 3)] << "，"
          << kFlow[std::min(2, grade / 2)] << "。双腋下未见明显肿大淋巴结。";
        return s.str();
    }

    std::string mammography()
    {
        std::string s = std::string("HU分型：左侧") + pick(kHu) + "；右侧" + pick(kHu) + "；";
        if (chance(0.6))
            s += std::string("BI-TADS分型：") + pick(kDensity) + "型";
        return s;
    }

    std::mt19937_64& rng() { return m_rng; }

private:
    std::mt19937_64 m_rng;
    std::discrete_distribution<int> m_surname;
};

// Days since 1970-01-01 to a civil date (H. Hinnant's algorithm).
void civil(long days, int& y, int& m, int& d)
{
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long doe = days - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

std::string isoDay(long days)
{
    int y, m, d;
    civil(days, y, m, d);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    return text;
}

// 2005-01-01 to 2024-12-31.
constexpr int kFirstDay = 12784;
constexpr int kLastDay = kFirstDay + 7305 - 1;

// Why a patient comes: her grades are spread by it.
enum class Visit { Screening, Recall, ShortInterval, Treated, Surveillance };

// The share of each grade 0..6 by why she came: a screening programme's (mostly 1-2, some 3, a few
// per cent 0 and 4, about 1 % 5), a recall's after grade 0, a short interval's after grade 3 or a
// benign biopsy, the examination before treatment of a proven cancer, and the yearly one after.
std::discrete_distribution<int> gradesOf(Visit visit)
{
    switch (visit) {
    case Visit::Screening:
        return {3.5, 38, 44, 10, 3.7, 1.0, 0.05};
    case Visit::Recall:
        return {1, 30, 38, 18, 9, 3, 0};
    case Visit::ShortInterval:
        return {0.5, 8, 52, 33, 5, 1.2, 0};
    case Visit::Treated:
        return {0, 0, 0, 0, 0, 0, 1};
    case Visit::Surveillance:
        return {1, 35, 45, 12, 4, 2, 0.3};
    }
    return {};
}

struct Examination
{
    int patient;
    int day;
    int entered; // the day it was written up
    std::int8_t grade;
    std::int8_t side; // of kSides
    std::uint16_t options;
};

struct Pathology
{
    int patient;
    int day;
    std::int8_t procedure;
    std::int8_t finding;
    std::int8_t side;
    std::int8_t note;
};

struct Patient
{
    std::string name;
    int age = 0; // at her first examination
    int firstDay = 0;
    int number = -1; // of the numbers given out, in the order the reports are written
};

// Patients of a department over twenty years: each comes for screening, is called back, sent for
// biopsy or asked to come again as her grade says, and mostly comes when asked.
class Department
{
public:
    Department(Generator& g, long count)
        : m_g(g)
        , m_count(std::size_t(count))
    {
        for (int v = 0; v <= int(Visit::Surveillance); ++v)
            m_grades[v] = gradesOf(Visit(v));
        m_examinations.reserve(m_count);
        while (m_examinations.size() < m_count)
            newPatient();
    }

    std::vector<Examination>& examinations() { return m_examinations; }
    std::vector<Pathology>& pathology() { return m_pathology; }
    std::vector<Patient>& patients() { return m_patients; }

private:
    void newPatient()
    {
        // The department grows: more first visits in the later years.
        const double u = std::uniform_real_distribution<>(0, 1)(m_g.rng());
        Patient p;
        p.name = m_g.name();
        p.age = std::clamp(int(m_g.normal(46, 11)), 18, 85);
        p.firstDay = kFirstDay + int(7305 * std::pow(u, 0.85));
        m_patients.push_back(std::move(p));
        const int patient = int(m_patients.size()) - 1;
        int day = m_patients.back().firstDay;
        Visit why = Visit::Screening;
        while (day <= kLastDay && m_examinations.size() < m_count) {
            const std::optional<std::pair<int, Visit>> next = examine(patient, day, why);
            if (!next)
                break;
            std::tie(day, why) = *next;
        }
    }

    unsigned optionsFor(int grade)
    {
        switch (grade) {
        case 0:
            return m_g.chance(0.5) ? Ultrasound | Mammography : m_g.chance(0.5) ? Ultrasound : Mammography;
        case 1:
        case 2:
            return m_g.chance(grade == 1 ? 0.6 : 0.65) ? OneYear : NoHandling;
        case 3:
            return m_g.chance(0.75) ? SixMonths : ThreeMonths;
        case 4:
            return m_g.chance(0.7) ? CoreNeedle : m_g.chance(0.65) ? Mammotome : OpenBiopsy;
        case 5:
            return CoreNeedle | (m_g.chance(0.5) ? Surgery : 0u) | (m_g.chance(0.3) ? FrozenSection : 0u);
        default:
            return Surgery;
        }
    }

    void addResult(int patient, int day, Procedure procedure, Finding finding, int side)
    {
        if (day > kLastDay)
            return;
        int note = 0;
        if (m_g.chance(0.3))
            note = finding == Invasive ? m_g.between(3, 4)
                 : finding == InSitu   ? m_g.between(5, 6)
                 : finding == Unsatisfactory ? 10
                                             : m_g.between(7, 9);
        const int resultSide = side == 2 ? (m_g.chance(0.1) ? 2 : m_g.between(0, 1)) : side;
        m_pathology.push_back({patient, day, std::int8_t(procedure), std::int8_t(finding), std::int8_t(resultSide),
                               std::int8_t(note)});
    }

    // Her examination on `day`, and when and why she comes next, if she does.
    std::optional<std::pair<int, Visit>> examine(int patient, int day, Visit why)
    {
        const int grade = m_grades[int(why)](m_g.rng());
        const int side = m_g.chance(0.04) ? 2 : m_g.between(0, 1);
        const unsigned options = optionsFor(grade);
        m_examinations.push_back({patient, day, day + (m_g.chance(0.1) ? m_g.between(1, 5) : 0), std::int8_t(grade),
                                  std::int8_t(side), std::uint16_t(options)});
        const auto after = [&](int days, Visit next) { return std::make_pair(day + std::max(1, days), next); };

        if (grade == 4 || grade == 5) {
            if (!m_g.chance(0.9)) // no biopsy done here
                return m_g.chance(0.5) ? std::optional(after(m_g.between(30, 200), Visit::ShortInterval))
                                       : std::nullopt;
            const int taken = day + std::min(60, m_g.wait(3, 8));
            Procedure procedure = grade == 5 ? (m_g.chance(0.75) ? CoreBiopsy : m_g.chance(0.8) ? Excision : FineNeedle)
                                             : m_g.pick(kBiopsyProcedures);
            if (m_g.chance(grade == 4 ? 0.25 : 0.9)) {
                const Finding cancer = m_g.chance(0.2) ? InSitu : Invasive;
                addResult(patient, taken, procedure, cancer, side);
                if (procedure != Excision && m_g.chance(0.5)) // the excision confirms it
                    addResult(patient, taken + m_g.between(14, 40), Excision, cancer, side);
                return treated(taken);
            }
            if (m_g.chance(0.04)) {
                addResult(patient, taken, procedure, Unsatisfactory, side);
                return m_g.chance(0.8) ? std::optional(std::make_pair(taken + m_g.between(7, 30), Visit::Recall))
                                       : std::nullopt;
            }
            addResult(patient, taken, procedure, m_g.chance(0.85) ? Benign : HighRisk, side);
            return m_g.chance(0.8) ? std::optional(after(m_g.between(170, 200), Visit::ShortInterval)) : std::nullopt;
        }
        if (grade == 0)
            return m_g.chance(0.92) ? std::optional(after(m_g.between(7, 45), Visit::Recall)) : std::nullopt;
        if (grade == 6)
            return m_g.chance(0.6) ? std::optional(after(m_g.between(300, 420), Visit::Surveillance)) : std::nullopt;

        // Grades 1 to 3. Now and then a cancer shows before the next examination: found elsewhere,
        // proven by a biopsy there.
        if (why != Visit::Surveillance && m_g.chance(0.0012)) {
            const int found = day + m_g.between(30, 364);
            addResult(patient, found, m_g.chance(0.8) ? CoreBiopsy : Excision, m_g.chance(0.15) ? InSitu : Invasive,
                      m_g.chance(0.5) ? 0 : 1);
            return treated(found);
        }
        const Visit next = why == Visit::Surveillance ? Visit::Surveillance
                         : grade == 3                 ? Visit::ShortInterval
                                                      : Visit::Screening;
        const int months = options & ThreeMonths ? 3 : options & SixMonths ? 6 : options & OneYear ? 12 : 0;
        if (months == 0)
            return m_g.chance(0.35) ? std::optional(after(m_g.between(365, 1100), next)) : std::nullopt;
        const int due = int(months * 30.44);
        if (m_g.chance(months == 12 ? 0.75 : 0.85)) // mostly comes about when asked
            return after(due + std::clamp(int(m_g.normal(5, 12)), -20, 60), next);
        return m_g.chance(0.35) ? std::optional(after(due + m_g.between(120, 900), next)) : std::nullopt;
    }

    // After a proven cancer: the examination before treatment, then yearly ones, or none here.
    std::optional<std::pair<int, Visit>> treated(int proven)
    {
        if (m_g.chance(0.2))
            return std::make_pair(proven + m_g.between(3, 20), Visit::Treated);
        if (m_g.chance(0.5))
            return std::make_pair(proven + m_g.between(180, 400), Visit::Surveillance);
        return std::nullopt;
    }

    static constexpr Procedure kBiopsyProcedures[] = {CoreBiopsy, CoreBiopsy, CoreBiopsy, CoreBiopsy, CoreBiopsy,
                                                      CoreBiopsy, CoreBiopsy, VacuumBiopsy, VacuumBiopsy,
                                                      VacuumBiopsy, FineNeedle, FineNeedle, Excision,
                                                      OtherProcedure};

    Generator& m_g;
    std::size_t m_count;
    std::discrete_distribution<int> m_grades[5];
    std::vector<Examination> m_examinations;
    std::vector<Pathology> m_pathology;
    std::vector<Patient> m_patients;
};

// The two grades of an examination: the one that found it carries its grade, the other as much
// or less; women under 35 mostly get no mammogram. A few are typed as the list does not offer.
std::pair<std::string, std::string> gradeTexts(Generator& g, int grade, int age)
{
    const auto lower = [&] { return grade == 0 ? g.between(0, 2) : g.chance(0.6) ? grade : g.between(1, std::max(1, grade - 1)); };
    int xray = grade, ultrasound = lower();
    if (g.chance(0.5))
        std::swap(xray, ultrasound);
    if (grade == 6)
        xray = ultrasound = 6;
    std::string x = age < 35 && g.chance(0.8) ? std::string() : std::to_string(xray);
    std::string u = std::to_string(ultrasound);
    if (grade == 4 && g.chance(0.02))
        (x.empty() ? u : x) = g.chance(0.5) ? "4a" : "4b";
    if (!x.empty() || !u.empty())
        return {x, u};
    return {x, std::to_string(grade)};
}

bool check(sqlite3* db, int rc, const char* what)
{
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW)
        return true;
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <Data.Dat> <reports> [seed]\n", argv[0]);
        return 2;
    }
    const char* path = argv[1];
    const long count = std::atol(argv[2]);
    const unsigned seed = argc > 3 ? unsigned(std::atol(argv[3])) : 20240305u;
    if (std::ifstream(path).good()) {
        std::fprintf(stderr, "%s exists; not overwritten\n", path);
        return 2;
    }
    std::ifstream schemaFile(KORVELA_SCHEMA);
    std::stringstream schema;
    schema << schemaFile.rdbuf();

    const auto started = std::chrono::steady_clock::now();
    Generator g(seed);
    Department department(g, count);
    std::vector<Examination>& examinations = department.examinations();
    std::vector<Patient>& patients = department.patients();
    // In the order the reports were written.
    std::stable_sort(examinations.begin(), examinations.end(),
                     [](const Examination& a, const Examination& b) { return a.entered < b.entered; });

    sqlite3* db = nullptr;
    if (!check(db, sqlite3_open(path, &db), "open") ||
        !check(db, sqlite3_exec(db, schema.str().c_str(), nullptr, nullptr, nullptr), "schema") ||
        // The indexes of a million rows kept in memory while they grow, and nothing flushed before
        // the end: the file is new, a crash leaves nothing worth keeping.
        !check(db, sqlite3_exec(db, "PRAGMA cache_size = -400000; PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr,
                                nullptr),
               "begin"))
        return 1;

    sqlite3_stmt* insert = nullptr;
    std::string sql = "INSERT INTO A VALUES (";
    for (int c = 1; c <= 27; ++c)
        sql += c == 1 ? "?" : ",?";
    sql += ")";
    if (!check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr), "prepare"))
        return 1;

    std::array<int, 10000> perYear{};
    std::vector<std::string> numbers;
    numbers.reserve(patients.size());
    for (const Examination& e : examinations) {
        Patient& p = patients[std::size_t(e.patient)];
        int y, m, d;
        civil(e.day, y, m, d);
        if (p.number < 0) {
            char number[24];
            std::snprintf(number, sizeof number, "%04d%06d", y, ++perYear[std::size_t(y)]);
            p.number = int(numbers.size());
            numbers.emplace_back(number);
        }
        const int age = p.age + (e.day - p.firstDay) / 365;
        const auto [xray, ultrasound] = gradeTexts(g, e.grade, age);
        std::string impression = g.pick(kImpressions[e.grade]);
        if (e.grade >= 3)
            impression = kSides[e.side] + impression;
        const char* handling = "";
        for (const auto& [options, text] : kHandling)
            if ((e.options & options) == options) {
                handling = text;
                break;
            }
        const std::string texts[] = {p.name,
                                     std::to_string(age),
                                     numbers[std::size_t(p.number)],
                                     g.pick(kClinical),
                                     g.ultrasound(e.grade, e.side),
                                     g.mammography(),
                                     std::to_string(std::min<int>(e.grade, g.between(1, 3))),
                                     xray,
                                     ultrasound,
                                     std::string(),
                                     impression,
                                     handling,
                                     isoDay(e.day),
                                     g.pick(kPhysicians)};
        for (int c = 0; c < 14; ++c)
            sqlite3_bind_text(insert, c + 1, texts[c].data(), int(texts[c].size()), SQLITE_TRANSIENT);
        for (int o = 0; o < 13; ++o)
            sqlite3_bind_int(insert, 15 + o, (e.options >> o) & 1);
        if (!check(db, sqlite3_step(insert), "insert"))
            return 1;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    if (!check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit"))
        return 1;
    sqlite3_close(db);

    // The pathology results go in as the program writes them: through the store's own statement,
    // into the tables the upgrade makes, each with its history row.
    std::vector<korvela::PathologyResult> results;
    results.reserve(department.pathology().size());
    for (const Pathology& r : department.pathology()) {
        korvela::PathologyResult result;
        result.number = QString::fromStdString(numbers[std::size_t(patients[std::size_t(r.patient)].number)]);
        result.date = QDate(1970, 1, 1).addDays(r.day);
        result.procedure = QString::fromUtf8(kProcedures[r.procedure]);
        result.result = QString::fromUtf8(kResults[r.finding]);
        result.side = QString::fromUtf8(kResultSides[r.side]);
        result.note = QString::fromUtf8(kNotes[r.note]);
        results.push_back(std::move(result));
    }
    std::sort(results.begin(), results.end(), [](const auto& a, const auto& b) { return a.date < b.date; });
    korvela::SqliteReportDatabase store;
    korvela::Status stored = store.open(QString::fromLocal8Bit(path), std::chrono::seconds(5));
    if (stored) {
        stored = korvela::admin::upgradeStore(store).status();
    }
    if (stored) {
        stored = korvela::PathologyStore(store).add(results).status();
    }
    if (stored)
        stored = store.execute({QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), {}});
    if (!stored) {
        std::fprintf(stderr, "pathology: %s\n", qPrintable(stored.failure().description));
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%ld reports of %zu patients, %zu pathology results written to %s in %.1f s\n", count,
                patients.size(), department.pathology().size(), path, seconds);
    // bench/run.py's row, when it makes the file.
    std::printf("RESULT\tmake_reports: %ld reports of %zu patients and their %zu pathology results, a new file "
                "(target: under a minute)\t%.3f\t0\ts\n",
                count, patients.size(), results.size(), seconds);
    return 0;
}
