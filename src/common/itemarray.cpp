/*
 * Keeps the cells row-major in one vector, so cell (2, 1) of a three-column table sits at index 2
 * * 3 + 1 = 7.
 */
#include "common/itemarray.h"

namespace sonavell {

void ItemArray::reset(int rows, int columns)
{
    // Negative sizes become zero, giving an empty table.
    m_rows = std::max(rows, 0);
    m_columns = std::max(columns, 0);
    m_cells.assign(static_cast<size_t>(m_rows) * static_cast<size_t>(m_columns), QVariant());
}

QVariant ItemArray::cell(int row, int column) const
{
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns)
        return {};
    return m_cells[static_cast<size_t>(row) * m_columns + column];
}

void ItemArray::setCell(int row, int column, const QVariant &value)
{
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns)
        return;
    m_cells[static_cast<size_t>(row) * m_columns + column] = value;
}

} // namespace sonavell
