#pragma once

#include <QString>
#include <QVariant>

#include <vector>

namespace sonavell {

// The table that each loader rebuilds whole: header rows while the tree is built, detail rows
// while one item is narrated. Cells are variants: empty (invalid), text, date, bool or int.
class ItemArray
{
public:
    // Discards every cell and makes rows x columns empty cells.
    void reset(int rows, int columns);
    int rowCount() const { return m_rows; }
    int columnCount() const { return m_columns; }
    // Out-of-range reads give an empty cell; out-of-range writes are ignored.
    QVariant cell(int row, int column) const;
    void setCell(int row, int column, const QVariant &value);

private:
    int m_rows = 0;
    int m_columns = 0;
    std::vector<QVariant> m_cells;
};

} // namespace sonavell
