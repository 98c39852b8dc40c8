#include "reportrenderer.h"

#include "pdfwriter.h"
#include "reportformat.h"
#include "reportquery.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QSaveFile>
#include <QTextLayout>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace adv {

namespace {

constexpr double marginMm = 12;

// Every device is laid out at this resolution, with fonts measured at it, and painted
// through a scale: the preview, a printer and the PDF break their pages at the same rows.
constexpr int layoutDpi = 300;

// A text as laid out once in one of the fonts: its width at the layout resolution and,
// where the surface draws glyphs, the glyph runs of the device's fonts, placed from the
// start of its baseline (more than one where characters come from a fallback face).
struct Laid
{
    struct Run
    {
        QRawFont font;
        QList<quint32> indexes;
        QList<QPointF> positions;
    };
    QString text;
    double width = 0;
    std::vector<Run> runs;
    // The text cut with "..." to the last width it did not fit in.
    mutable QString cut;
    mutable double cutFor = -1;
};

// What the painter draws on, in layout units (layoutDpi, y downwards from the top left of
// the page's printable area).
class Surface
{
public:
    virtual ~Surface() = default;
    // Whether texts are drawn from their glyph runs (else from their text).
    virtual bool glyphs() const = 0;
    // `drawn` is the font the text was laid out in, as the device resolves it.
    virtual void text(const QFont& drawn, const Laid& l, QPointF baseline) = 0;
    virtual void line(QPointF from, QPointF to, double width) = 0;
    // Ends the page and starts the next.
    virtual void newPage() = 0;
    // Ends the last page.
    virtual void end() = 0;
};

// A QPainter on a paged device: the preview, a printer, Qt's PDF engine. A PDF engine gets
// the glyphs of a page gathered per face and drawn as one run each before the page ends
// (each text drawn on its own brings its own state and font set-up into the stream); a
// preview records text as text (glyphs would reach it as outlines), so it gets drawText.
class PainterSurface : public Surface
{
public:
    PainterSurface(QPainter& p, QPagedPaintDevice& device)
        : m_p(p), m_device(device),
          m_glyphs(p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Pdf)
    {
        m_p.scale(double(device.logicalDpiX()) / layoutDpi,
                  double(device.logicalDpiY()) / layoutDpi);
    }
    bool glyphs() const override { return m_glyphs; }
    void text(const QFont& drawn, const Laid& l, QPointF baseline) override
    {
        if (!m_glyphs) {
            m_p.setFont(drawn);
            m_p.drawText(baseline, l.text);
            return;
        }
        for (const Laid::Run& r : l.runs) {
            auto found = std::find_if(m_pending.begin(), m_pending.end(),
                                      [&](const Pending& p) { return p.font == r.font; });
            if (found == m_pending.end())
                found = m_pending.insert(m_pending.end(), Pending{r.font, {}, {}});
            found->indexes += r.indexes;
            for (const QPointF& at : r.positions)
                found->positions.push_back(at + baseline);
        }
    }
    void line(QPointF from, QPointF to, double width) override
    {
        m_p.setPen(QPen(Qt::black, width));
        m_p.drawLine(from, to);
        m_p.setPen(Qt::black);
    }
    void newPage() override
    {
        flush();
        m_device.newPage();
    }
    void end() override { flush(); }

private:
    void flush()
    {
        for (Pending& run : m_pending) {
            if (run.indexes.isEmpty())
                continue;
            QGlyphRun glyphs;
            glyphs.setRawFont(run.font);
            glyphs.setGlyphIndexes(run.indexes);
            glyphs.setPositions(run.positions);
            m_p.drawGlyphRun(QPointF(0, 0), glyphs);
            run.indexes.clear();
            run.positions.clear();
        }
    }

    struct Pending
    {
        QRawFont font;
        QList<quint32> indexes;
        QList<QPointF> positions;
    };
    QPainter& m_p;
    QPagedPaintDevice& m_device;
    bool m_glyphs;
    std::vector<Pending> m_pending; // glyphs of this page not drawn yet, by face
};

// The PDF file of our own writer, with the page size and margins the device has: each text
// is one string of glyph indexes placed at its start, where Qt's engine writes one text
// operator per glyph with its position printed.
class PdfSurface : public Surface
{
public:
    PdfSurface(PdfWriter& pdf, const QPagedPaintDevice& device)
        : m_pdf(pdf), m_size(device.pageLayout().fullRectPoints().size()),
          // Placed where Qt's engine places its paint rectangle: at whole layout pixels.
          m_origin(QPointF(device.pageLayout().paintRectPixels(layoutDpi).topLeft()) * m_unit)
    {
        m_pdf.beginPage(m_size, m_origin, m_unit);
    }
    bool glyphs() const override { return true; }
    void text(const QFont&, const Laid& l, QPointF baseline) override
    {
        for (const Laid::Run& r : l.runs)
            m_pdf.drawGlyphs(r.font, baseline, {r.indexes.constData(), size_t(r.indexes.size())},
                             {r.positions.constData(), size_t(r.positions.size())}, l.text);
    }
    void line(QPointF from, QPointF to, double width) override { m_pdf.drawLine(from, to, width); }
    void newPage() override
    {
        m_pdf.endPage();
        m_pdf.beginPage(m_size, m_origin, m_unit);
    }
    void end() override { m_pdf.endPage(); }

private:
    static constexpr double m_unit = 72.0 / layoutDpi; // points
    PdfWriter& m_pdf;
    QSizeF m_size;
    QPointF m_origin;
};

class Painter
{
public:
    Painter(const ReportDefinition& d, const TReportParams& params, QPagedPaintDevice& device,
            ReportRowSource& rows)
        : m_def(d), m_params(params), m_device(device), m_rows(rows), m_reference(&m_sink)
    {
        m_reference.setResolution(layoutDpi);
        m_reference.setPageLayout(device.pageLayout());
        m_mm = layoutDpi / 25.4;
        const QRect page = device.pageLayout().paintRectPixels(layoutDpi);
        m_width = page.width();
        m_bottom = page.height();
        m_title = font(12, true);
        m_text = font(8, false);
        m_bold = font(8, true);
        m_small = font(7, false);
        // The device resolves point sizes at its own resolution before the scale applies.
        const double shrink = double(layoutDpi) / device.logicalDpiY();
        for (const QFont* f : {&m_title, &m_text, &m_bold, &m_small}) {
            QFont drawn = *f;
            drawn.setPointSizeF(f->pointSizeF() * shrink);
            m_drawn[index(*f)] = drawn;
        }

        double total = 0;
        for (const ReportColumnDef& c : d.columns)
            total += c.width;
        double x = 0;
        for (const ReportColumnDef& c : d.columns) {
            const double w = c.width / total * m_width;
            m_columnX.push_back({x, w});
            m_columnIndex.push_back(rows.indexOf(c.field));
            x += w;
        }
        for (const ReportGroupDef& g : d.groups)
            m_groupIndex.push_back(rows.indexOf(g.field));
        for (const QString& t : d.totals) {
            m_totalIndex.push_back(rows.indexOf(t));
            m_totalColumn.push_back(d.columnOf(t));
        }
        m_groupSums.assign(d.groups.size(), std::vector<double>(d.totals.size(), 0));
        m_grandSums.assign(d.totals.size(), 0);
        m_groupValues.resize(d.groups.size());
        m_emitted = QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    }

    ReportRenderResult run(Surface& surface, const ReportProgress& progress)
    {
        m_surface = &surface;
        m_glyphs = surface.glyphs();
        startPage();
        ReportRenderResult result;
        const int groups = int(m_def.groups.size());
        while (m_rows.next()) {
            int level = 0;
            if (result.rows > 0) {
                while (level < groups && groupKey(level) == m_groupValues[level])
                    ++level;
                for (int g = groups - 1; g >= level; --g)
                    groupFooter(g);
            }
            for (int g = level; g < groups; ++g)
                groupHeader(g, false);
            detail();
            ++result.rows;
            if (progress && result.rows % 500 == 0)
                progress(result.rows, m_page);
        }
        if (result.rows == 0) {
            ensure(lineHeight(m_text) * 2);
            m_y += lineHeight(m_text) * 0.5;
            textLine(m_text,
                     QCoreApplication::translate("reportrenderer",
                                                 "Nenhum registro encontrado para os parâmetros "
                                                 "informados."),
                     0);
        } else {
            for (int g = groups - 1; g >= 0; --g)
                groupFooter(g);
            if (!m_def.totals.isEmpty())
                totalsLine(m_def.totalText.isEmpty()
                               ? QCoreApplication::translate("reportrenderer", "Total geral")
                               : m_def.totalText,
                           m_grandSums, 0, true);
        }
        pageFooter();
        m_surface->end();
        result.pages = m_page;
        if (progress)
            progress(result.rows, m_page);
        return result;
    }

private:
    QFont font(double points, bool bold) const
    {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setStyleHint(QFont::SansSerif);
        // No ligatures: text copied or extracted from the PDF reads as typed ("fi", not "ﬁ").
        f.setStyleStrategy(QFont::PreferNoShaping);
        f.setPointSizeF(points);
        f.setBold(bold);
        return f;
    }
    int index(const QFont& f) const
    {
        return &f == &m_title ? 0 : &f == &m_text ? 1 : &f == &m_bold ? 2 : 3;
    }
    // The four fonts' metrics at the layout resolution, measured once: a long report asks
    // for them at every cell.
    const QFontMetricsF& metrics(const QFont& f) const
    {
        const int i = index(f);
        if (!m_metrics[i])
            m_metrics[i].emplace(f, &m_reference);
        return *m_metrics[i];
    }
    double lineHeight(const QFont& f) const { return metrics(f).height() * 1.15; }

    const QFont& fontAt(int i) const
    {
        return i == 0 ? m_title : i == 1 ? m_text : i == 2 ? m_bold : m_small;
    }

    // The layout of a text in font `i`, found by its UTF-8 (`text` when the caller has it
    // already). Texts repeat from row to row (codes, names, dates, the page's own lines),
    // and laying one out costs more than painting it; the cache is emptied when it grows
    // past what a page or two brings, so unique texts do not add up.
    const Laid& laid(int i, std::string_view utf8, const QString* text = nullptr)
    {
        // Looked up without a copy of the bytes.
        const QByteArray key = QByteArray::fromRawData(utf8.data(), qsizetype(utf8.size()));
        auto found = m_laid[i].constFind(key);
        if (found != m_laid[i].constEnd())
            return *found;
        if (m_laid[i].size() >= 4096)
            m_laid[i].clear();
        Laid l;
        l.text = text ? *text : QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        // A line of a report is one line: control characters (a tab, a line break kept in
        // a name) show as spaces on every device.
        if (std::any_of(l.text.cbegin(), l.text.cend(), [](QChar c) { return c.unicode() < 0x20; }))
            for (QChar& c : l.text)
                if (c.unicode() < 0x20)
                    c = QLatin1Char(' ');
        l.width = metrics(fontAt(i)).horizontalAdvance(l.text);
        if (m_glyphs) {
            QTextLayout layout(l.text, m_drawn[i], &m_device);
            QTextOption option;
            option.setWrapMode(QTextOption::NoWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            const QTextLine line = layout.createLine();
            layout.endLayout();
            for (const QGlyphRun& run : layout.glyphRuns()) {
                Laid::Run r{run.rawFont(), run.glyphIndexes(), run.positions()};
                for (QPointF& at : r.positions)
                    at.ry() -= line.ascent();
                l.runs.push_back(std::move(r));
            }
        }
        return *m_laid[i].insert(QByteArray(utf8.data(), qsizetype(utf8.size())), std::move(l));
    }

    // Draws one line of text in `box`, cut with "..." when it does not fit. Placed by
    // hand: the rectangle form of drawText lays the text out anew for every cell, which
    // took most of the time of long reports.
    void put(const QFont& f, const QRectF& box, Qt::Alignment align, const QString& text)
    {
        if (text.isEmpty())
            return;
        const QByteArray utf8 = text.toUtf8();
        putLaid(f, box, align,
                laid(index(f), std::string_view(utf8.constData(), size_t(utf8.size())), &text));
    }
    // The same for a text given as UTF-8 (a detail cell).
    void putUtf8(const QFont& f, const QRectF& box, Qt::Alignment align, std::string_view utf8)
    {
        if (!utf8.empty())
            putLaid(f, box, align, laid(index(f), utf8));
    }

    void putLaid(const QFont& f, const QRectF& box, Qt::Alignment align, const Laid& l)
    {
        const int i = index(f);
        const QFontMetricsF& m = metrics(f);
        const Laid* shown = &l;
        if (l.width > box.width()) {
            if (l.cutFor != box.width()) {
                l.cut = m.elidedText(l.text, Qt::ElideRight, box.width());
                l.cutFor = box.width();
            }
            // Laid out as a text of its own (which may empty the cache `l` is in).
            const QString cut = l.cut;
            if (cut.isEmpty())
                return;
            const QByteArray utf8 = cut.toUtf8();
            shown = &laid(i, std::string_view(utf8.constData(), size_t(utf8.size())), &cut);
        }
        double x = box.left();
        if (align & Qt::AlignRight)
            x = box.right() - shown->width;
        else if (align & Qt::AlignHCenter)
            x = box.left() + (box.width() - shown->width) / 2;
        const double baseline = box.top() + (box.height() - m.height()) / 2 + m.ascent();
        m_surface->text(m_drawn[i], *shown, QPointF(x, baseline));
    }
    // The value that opens a group in this row, as UTF-8 (from the row's bytes where it has
    // them): a group goes on while it stays the same.
    std::string groupKey(int g) const
    {
        const ReportCell c = m_rows.cell(m_groupIndex[g]);
        if (c.kind == ReportCell::Kind::Text)
            return std::string(c.text.data(), size_t(c.text.size()));
        return m_rows.value(m_groupIndex[g]).toString().toStdString();
    }

    double footerHeight() const { return lineHeight(m_small) + 2 * m_mm; }

    QString paramText(const QString& name) const
    {
        const ReportParamDef* p = m_def.param(name);
        const TReportParam* value = p ? ParamByName(m_params, name) : nullptr;
        if (!value)
            return QLatin1Char('{') + name + QLatin1Char('}');
        return reportParamText(*p, value->value);
    }

    QString fieldText(const QString& name) const
    {
        const int column = m_def.columnOf(name);
        const QVariant v = m_rows.value(m_rows.indexOf(name));
        return column >= 0 ? reportCellText(m_def.columns[column], v) : v.toString();
    }

    void textLine(const QFont& f, const QString& text, double x,
                  Qt::Alignment align = Qt::AlignLeft, double width = -1)
    {
        const double w = width < 0 ? m_width - x : width;
        put(f, QRectF(x, m_y, w, lineHeight(f)), align, text);
        m_y += lineHeight(f);
    }

    void rule(double thickness)
    {
        m_surface->line(QPointF(0, m_y), QPointF(m_width, m_y), thickness * m_mm);
    }

    void startPage()
    {
        ++m_page;
        m_y = 0;
        const double top = m_y;
        const QRectF line(0, top, m_width, lineHeight(m_small));
        put(m_small, line, Qt::AlignLeft, m_def.code);
        put(m_small, line, Qt::AlignRight,
            QCoreApplication::translate("reportrenderer", "Emitido em %1").arg(m_emitted));
        m_y += lineHeight(m_small);
        textLine(m_title, m_def.title, 0, Qt::AlignHCenter);
        for (const QString& text : m_def.header)
            textLine(m_text,
                     expandReportText(text, [this](const QString& n) { return paramText(n); }), 0);
        m_y += m_mm;
        rule(0.3);
        m_y += 0.5 * m_mm;
        for (qsizetype i = 0; i < m_def.columns.size(); ++i)
            cell(m_bold, m_def.columns[i].title, size_t(i), m_def.columns[i].align);
        m_y += lineHeight(m_bold);
        rule(0.2);
        m_y += 0.5 * m_mm;
        // A group that goes on from the previous page says so.
        if (m_page > 1)
            for (int g = 0; g < m_open; ++g)
                groupHeader(g, true);
    }

    void pageFooter()
    {
        const double y = m_bottom - lineHeight(m_small);
        m_surface->line(QPointF(0, y - m_mm), QPointF(m_width, y - m_mm), 0.2 * m_mm);
        put(m_small, QRectF(0, y, m_width, lineHeight(m_small)), Qt::AlignRight,
            QCoreApplication::translate("reportrenderer", "Página %1").arg(m_page));
    }

    // Room for `height` more on this page, else a new page.
    void ensure(double height)
    {
        if (m_y + height <= m_bottom - footerHeight())
            return;
        pageFooter();
        m_surface->newPage();
        startPage();
    }

    QRectF cellBox(const QFont& f, size_t column) const
    {
        const auto [x, w] = m_columnX[column];
        const double pad = 0.8 * m_mm;
        return QRectF(x + pad, m_y, w - 2 * pad, lineHeight(f));
    }

    void cell(const QFont& f, const QString& text, size_t column, Qt::Alignment align)
    {
        put(f, cellBox(f, column), align, text);
    }

    void groupHeader(int g, bool continued)
    {
        const QFont& f = m_bold;
        if (!continued) {
            ensure(lineHeight(f) * 1.3 + lineHeight(m_text));
            m_groupValues[g] = groupKey(g);
            std::fill(m_groupSums[g].begin(), m_groupSums[g].end(), 0);
            m_groupTitles.resize(m_def.groups.size());
            m_groupTitles[g] = expandReportText(m_def.groups[g].header,
                                                [this](const QString& n) { return fieldText(n); });
            m_groupFooters.resize(m_def.groups.size());
            m_groupFooters[g] = expandReportText(m_def.groups[g].footer,
                                                 [this](const QString& n) { return fieldText(n); });
            m_open = g + 1;
        }
        if (m_groupTitles[g].isEmpty())
            return;
        m_y += lineHeight(f) * 0.3;
        QString title = m_groupTitles[g];
        if (continued)
            title += QStringLiteral(" (continuação)");
        textLine(f, title, g * 3 * m_mm);
    }

    void groupFooter(int g)
    {
        totalsLine(m_groupFooters[g], m_groupSums[g], g * 3 * m_mm, false);
        m_open = g;
    }

    void totalsLine(const QString& label, const std::vector<double>& sums, double indent,
                    bool grand)
    {
        if (m_def.totals.isEmpty())
            return;
        const QFont& f = m_bold;
        ensure(lineHeight(f) * (grand ? 1.6 : 1.2));
        m_y += lineHeight(f) * (grand ? 0.4 : 0.1);
        // Thin lines over the totals' columns.
        for (int c : m_totalColumn) {
            const auto [x, w] = m_columnX[size_t(c)];
            m_surface->line(QPointF(x + 0.8 * m_mm, m_y), QPointF(x + w - 0.8 * m_mm, m_y),
                            0.15 * m_mm);
        }
        // The label runs up to the first totalled column.
        double labelWidth = m_width - indent;
        for (int c : m_totalColumn)
            labelWidth = std::min(labelWidth, m_columnX[size_t(c)].first - indent);
        put(f, QRectF(indent, m_y, labelWidth, lineHeight(f)), Qt::AlignLeft, label);
        for (size_t t = 0; t < sums.size(); ++t) {
            const ReportColumnDef& c = m_def.columns[m_totalColumn[t]];
            cell(f, reportNumber(sums[t], c.decimals, true), size_t(m_totalColumn[t]), c.align);
        }
        m_y += lineHeight(f);
    }

    void detail()
    {
        ensure(lineHeight(m_text));
        // The cells' texts straight from the row where they can be, else as the general
        // path writes them.
        for (size_t i = 0; i < m_columnIndex.size(); ++i) {
            const ReportColumnDef& c = m_def.columns[qsizetype(i)];
            m_cellText.clear();
            if (appendReportCellText(m_cellText, c, m_rows.cell(m_columnIndex[i]), true))
                putUtf8(m_text, cellBox(m_text, i), c.align, m_cellText);
            else
                cell(m_text, reportCellText(c, m_rows.value(m_columnIndex[i])), i, c.align);
        }
        m_y += lineHeight(m_text);
        for (size_t t = 0; t < m_totalIndex.size(); ++t) {
            const ReportCell total = m_rows.cell(m_totalIndex[t]);
            const double v = total.kind == ReportCell::Kind::Integer ? double(total.integer)
                             : total.kind == ReportCell::Kind::Real
                                 ? total.real
                                 : m_rows.value(m_totalIndex[t]).toDouble();
            m_grandSums[t] += v;
            for (auto& sums : m_groupSums)
                sums[t] += v;
        }
    }

    const ReportDefinition& m_def;
    const TReportParams& m_params;
    QPagedPaintDevice& m_device;
    ReportRowSource& m_rows;
    Surface* m_surface = nullptr;
    double m_mm = 1, m_width = 0, m_bottom = 0, m_y = 0;
    QBuffer m_sink;                         // never written: the reference is never painted on
    QPdfWriter m_reference;                 // the layout resolution, for font metrics
    QFont m_title, m_text, m_bold, m_small; // as laid out
    QFont m_drawn[4];                       // the same, as the device resolves them
    mutable std::optional<QFontMetricsF> m_metrics[4];
    bool m_glyphs = false;
    QHash<QByteArray, Laid> m_laid[4]; // by UTF-8
    std::string m_cellText;
    std::vector<std::pair<double, double>> m_columnX;
    std::vector<int> m_columnIndex, m_groupIndex, m_totalIndex, m_totalColumn;
    std::vector<std::vector<double>> m_groupSums;
    std::vector<double> m_grandSums;
    std::vector<std::string> m_groupValues; // UTF-8
    std::vector<QString> m_groupTitles, m_groupFooters;
    int m_open = 0; // groups open now (outermost first)
    int m_page = 0;
    QString m_emitted;
};

// The definition's orientation and the report's margins, on any device.
void setUpPage(const ReportDefinition& definition, QPagedPaintDevice& device)
{
    device.setPageOrientation(definition.landscape ? QPageLayout::Landscape
                                                   : QPageLayout::Portrait);
    device.setPageMargins(QMarginsF(marginMm, marginMm, marginMm, marginMm),
                          QPageLayout::Millimeter);
}

} // namespace

ReportRenderResult renderReport(const ReportDefinition& definition, const TReportParams& params,
                                QSqlDatabase db, QPagedPaintDevice& device,
                                const ReportProgress& progress)
{
    ReportRows rows(definition, params, db);
    return renderReport(definition, params, rows, device, progress);
}

ReportRenderResult renderReport(const ReportDefinition& definition, const TReportParams& params,
                                ReportRowSource& rows, QPagedPaintDevice& device,
                                const ReportProgress& progress)
{
    setUpPage(definition, device);
    Painter painter(definition, params, device, rows);
    QPainter p;
    if (!p.begin(&device))
        throw Error(QCoreApplication::translate(
                        "reportrenderer", "Não foi possível iniciar a impressão do relatório '%1'.")
                        .arg(definition.code));
    PainterSurface surface(p, device);
    const ReportRenderResult result = painter.run(surface, progress);
    p.end();
    return result;
}

ReportRenderResult writeReportPdf(const ReportDefinition& definition, const TReportParams& params,
                                  QSqlDatabase db, const QString& path,
                                  const ReportProgress& progress)
{
    ReportRows rows(definition, params, db);
    return writeReportPdf(definition, params, rows, path, progress);
}

ReportRenderResult writeReportPdf(const ReportDefinition& definition, const TReportParams& params,
                                  ReportRowSource& rows, const QString& path,
                                  const ReportProgress& progress)
{
    // Written aside and put in place at the end: a failed run leaves no half file and
    // keeps an older one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QCoreApplication::translate("reportrenderer",
                                                "Não foi possível gravar o arquivo %1: %2")
                        .arg(path, file.errorString()));
    ReportRenderResult result;
    {
        // Pages are broken and texts laid out on an A4 PDF device, as on the others, but
        // the file is written by our own writer: Qt's engine spends most of a long report
        // printing one text operator per glyph and deflating what that makes.
        QBuffer none;
        QPdfWriter geometry(&none);
        geometry.setPageSize(QPageSize(QPageSize::A4));
        geometry.setResolution(layoutDpi);
        setUpPage(definition, geometry);
        PdfWriter pdf(file);
        pdf.setTitle(definition.title);
        pdf.setCreator(QStringLiteral("advsale"));
        Painter painter(definition, params, geometry, rows);
        PdfSurface surface(pdf, geometry);
        result = painter.run(surface, progress);
        pdf.finish();
    }
    if (!file.commit())
        throw Error(QCoreApplication::translate("reportrenderer",
                                                "Não foi possível gravar o arquivo %1: %2")
                        .arg(path, file.errorString()));
    return result;
}

} // namespace adv
