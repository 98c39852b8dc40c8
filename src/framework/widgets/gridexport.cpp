/*
 * Writes a grid to a CSV or XLSX sheet by presenting it as a report. exportGridRows describes the
 * columns and wraps the grid's model in a row source, which the chosen writer reads.
 * exportGridRowsAsked puts a file question before that and a message with the row count after it.
 */
#include "gridexport.h"

#include "dbgrid.h"
#include "interaction.h"
#include "reportexport.h"
#include "reportquery.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace adv {

namespace {

// The grid's cells as a report's rows: column i of the sheet is the grid's column i.
class GridRows : public ReportRowSource
{
public:
    // Keeps a reference to the model, so the grid must outlive this object.
    explicit GridRows(const TDBGrid& grid) : m_model(*grid.gridModel()) {}
    bool next() override { return ++m_row < m_model.rowCount(); }
    QVariant value(int index) const override
    {
        return m_model.data(m_model.index(m_row, index), Qt::DisplayRole).toString();
    }
    int indexOf(const QString& field) const override { return field.toInt(); }

private:
    const DBGridModel& m_model;
    // Starts before the first row, since next() advances before it tests; an empty grid ends at
    // once.
    int m_row = -1;
};

} // namespace

qint64 exportGridRows(const TDBGrid& grid, const QString& path)
{
    ReportDefinition sheet;
    sheet.code = grid.objectName();
    for (int i = 0; i < grid.columns().size(); ++i) {
        ReportColumnDef column;
        // The column's position serves as its field name, which indexOf turns back into a number,
        // so columns showing the same field stay distinct.
        column.field = QString::number(i);
        column.title = grid.columns().at(i)->title();
        sheet.exportColumns << column;
    }
    GridRows rows(grid);
    if (QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0)
        return writeReportXlsx(sheet, {}, rows, path);
    return writeReportCsv(sheet, {}, rows, path);
}

void exportGridRowsAsked(const TDBGrid& grid)
{
    const std::optional<QString> path = interaction().askSaveFileName(
        QCoreApplication::translate("gridexport", "Exportar linhas"),
        QCoreApplication::translate("gridexport", "CSV (*.csv);;Planilha XLSX (*.xlsx)"),
        grid.objectName() + QStringLiteral(".csv"));
    if (!path || path->isEmpty())
        return;
    // If writing throws, the message below is not shown.
    const qint64 written = exportGridRows(grid, *path);
    interaction().showMessage(
        MessageKind::Information,
        QCoreApplication::translate("gridexport", "%1 linhas exportadas para %2.")
            .arg(written)
            .arg(QFileInfo(*path).fileName()));
}

} // namespace adv
