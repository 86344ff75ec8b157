#pragma once

#include "statistics/Filters.h"

#include <QGroupBox>

class QComboBox;

namespace stats {
class Source;
}

// The filters of the statistics: year of filling, unit, unit nature and level, project category.
// "全部" (the first item of each list) does not filter.
class FilterPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit FilterPanel(QWidget *parent = nullptr);

    // The years and units found in the database.
    void fillChoices(const stats::Source &source);
    stats::Filter filter() const;

signals:
    void changed();

private:
    QComboBox *m_year, *m_unit, *m_nature, *m_level, *m_category;
};
