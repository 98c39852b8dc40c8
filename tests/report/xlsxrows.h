#pragma once
// Test helper: an XLSX file's first sheet read back with unzip, for checks of what the
// report's and the grids' sheet writer put there.

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

// The first sheet of an XLSX, read back from its XML: one list of cell texts per row
// (numbers as written, dates as serial numbers); cells left out come back empty.
inline QList<QStringList> xlsxRows(const QString& path)
{
    const auto part = [&](const QString& name) {
        QProcess p;
        p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, name});
        p.waitForFinished(30000);
        return p.readAllStandardOutput();
    };
    QStringList shared;
    QXmlStreamReader s(part(QStringLiteral("xl/sharedStrings.xml")));
    while (!s.atEnd())
        if (s.readNext() == QXmlStreamReader::StartElement && s.name() == u"t")
            shared << s.readElementText();
    QList<QStringList> rows;
    QXmlStreamReader x(part(QStringLiteral("xl/worksheets/sheet1.xml")));
    QString type;
    int column = 0;
    while (!x.atEnd()) {
        if (x.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (x.name() == u"row") {
            rows.append(QStringList());
        } else if (x.name() == u"c") {
            type = x.attributes().value(QStringLiteral("t")).toString();
            const QString ref = x.attributes().value(QStringLiteral("r")).toString();
            column = ref.at(0).unicode() - 'A';
            while (rows.last().size() <= column)
                rows.last().append(QString());
        } else if (x.name() == u"v" || x.name() == u"t") {
            const QString v = x.readElementText();
            rows.last()[column] = type == u"s" ? shared.value(v.toInt()) : v;
        }
    }
    return rows;
}
