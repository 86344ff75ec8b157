/*
 * Builds a row of combo boxes and turns their current choices into a stats::Filter. Each box
 * starts with 全部, which filter() reports as an empty string. The year and unit boxes hold only
 * that item until fillChoices() adds the rest, while the other three take their options from the
 * catalogue during construction. A choice in a box is announced by changed(), which carries no
 * values, so the receiver calls filter() to get them.
 */
#include "FilterPanel.h"

#include "catalogue/Catalogue.h"
#include "statistics/StatisticsSource.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

const QString kAll = QStringLiteral("全部");

QComboBox *list(QWidget *parent, const char *name, const QStringList &items)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->addItem(kAll, QString());
    for (const QString &item : items)
        box->addItem(item, item);
    return box;
}

// A column the catalogue does not know gives an empty list, which leaves the box with 全部 alone.
QStringList optionsOf(const char16_t *column)
{
    const catalogue::Question *q = catalogue::find(catalogue::Kind::Performance, QStringView(column));
    return q ? q->options : QStringList();
}

// Typed text does not move the current index, so the item data could belong to an earlier pick; an
// editable box is therefore read by its text. For the others the data is enough, as 全部 stores an
// empty string.
QString valueOf(const QComboBox *box)
{
    if (box->isEditable()) {
        const QString text = box->currentText();
        return text == kAll ? QString() : text;
    }
    return box->currentData().toString();
}

} // namespace

FilterPanel::FilterPanel(QWidget *parent) : QGroupBox(u"筛选条件"_qs, parent)
{
    setObjectName(u"filterPanel"_qs);
    m_year = list(this, "yearFilter", {});
    m_unit = list(this, "unitFilter", {});
    // A unit is often typed rather than picked from hundreds.
    m_unit->setEditable(true);
    m_unit->setInsertPolicy(QComboBox::NoInsert);
    m_unit->setMinimumContentsLength(14);
    m_nature = list(this, "natureFilter", optionsOf(u"单位性质"));
    m_level = list(this, "levelFilter", optionsOf(u"单位级别"));
    m_category = list(this, "categoryFilter", optionsOf(u"项目类别"));

    auto *layout = new QHBoxLayout(this);
    const std::pair<const char16_t *, QComboBox *> fields[] = {{u"填写年份：", m_year},
                                                               {u"单位名称：", m_unit},
                                                               {u"单位性质：", m_nature},
                                                               {u"单位级别：", m_level},
                                                               {u"项目类别：", m_category}};
    for (const auto &[label, box] : fields) {
        auto *l = new QLabel(QString::fromUtf16(label), this);
        l->setBuddy(box);
        layout->addWidget(l);
        layout->addWidget(box);
        // A typed unit is reported when editing ends, not at each letter.
        if (box == m_unit) {
            connect(box, &QComboBox::activated, this, &FilterPanel::changed);
            connect(box->lineEdit(), &QLineEdit::editingFinished, this, &FilterPanel::changed);
        } else {
            connect(box, &QComboBox::currentIndexChanged, this, &FilterPanel::changed);
        }
    }
    layout->addStretch(1);
}

void FilterPanel::fillChoices(const stats::Source &source)
{
    // Items are appended, so a second call would list the years and units twice.
    const QSignalBlocker a(m_year), b(m_unit);
    for (const QString &year : source.years())
        m_year->addItem(year, year);
    for (const QString &unit : source.units())
        m_unit->addItem(unit, unit);
}

stats::Filter FilterPanel::filter() const
{
    stats::Filter f;
    f.year = valueOf(m_year);
    f.unit = valueOf(m_unit);
    f.unitNature = valueOf(m_nature);
    f.unitLevel = valueOf(m_level);
    f.projectCategory = valueOf(m_category);
    return f;
}
