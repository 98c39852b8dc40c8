#include "reportdefinition.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace adv {

namespace {

// Whether `sql` is one statement that reads: it begins (after blanks, comments and opening
// parentheses) with SELECT or WITH, and holds no ';' outside quotes and comments other than
// one at its end. What a WITH leads to is held by the read-only connection the query runs on.
bool singleReadingStatement(const QString& sql)
{
    const qsizetype n = sql.size();
    qsizetype i = 0;
    // Past blanks and comments from i; false at an unterminated comment.
    auto skipBlank = [&] {
        for (;;) {
            while (i < n && sql[i].isSpace())
                ++i;
            if (sql.mid(i, 2) == QLatin1String("--")) {
                while (i < n && sql[i] != u'\n')
                    ++i;
            } else if (sql.mid(i, 2) == QLatin1String("/*")) {
                const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
                if (end < 0)
                    return false;
                i = end + 2;
            } else {
                return true;
            }
        }
    };
    if (!skipBlank())
        return false;
    while (i < n && sql[i] == u'(') {
        ++i;
        if (!skipBlank())
            return false;
    }
    qsizetype w = i;
    while (w < n && sql[w].isLetter())
        ++w;
    const QString first = sql.mid(i, w - i).toUpper();
    if (first != QLatin1String("SELECT") && first != QLatin1String("WITH"))
        return false;
    for (i = w; i < n;) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            const qsizetype end = sql.indexOf(c, i + 1);
            if (end < 0)
                return false;
            i = end + 1;
        } else if (sql.mid(i, 2) == QLatin1String("--") || sql.mid(i, 2) == QLatin1String("/*")) {
            if (!skipBlank())
                return false;
        } else if (c == u';') {
            ++i;
            return skipBlank() && i == n;
        } else {
            ++i;
        }
    }
    return true;
}

class Reader
{
public:
    explicit Reader(QString where) : m_where(std::move(where)) {}

    [[noreturn]] void fail(const QString& what) const
    {
        throw ReportDefinitionError(
            QCoreApplication::translate("reportdefinition",
                                        "Definição de relatório inválida em '%1': %2")
                .arg(m_where, what),
            false);
    }

    QString text(const QJsonObject& o, const char* key, bool required = false) const
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) {
            if (required)
                fail(QStringLiteral("falta \"%1\".").arg(QLatin1String(key)));
            return {};
        }
        // Long texts (SQL) may be written as an array of lines.
        if (v.isArray()) {
            QStringList lines;
            for (const QJsonValue& line : v.toArray()) {
                if (!line.isString())
                    fail(QCoreApplication::translate("reportdefinition",
                                                     "\"%1\" deve ter só textos.")
                             .arg(QLatin1String(key)));
                lines << line.toString();
            }
            return lines.join(QLatin1Char('\n'));
        }
        if (!v.isString())
            fail(QStringLiteral("\"%1\" deve ser um texto.").arg(QLatin1String(key)));
        return v.toString();
    }

    QStringList texts(const QJsonObject& o, const char* key) const
    {
        QStringList out;
        for (const QJsonValue& v : array(o, key)) {
            if (!v.isString())
                fail(QCoreApplication::translate("reportdefinition", "\"%1\" deve ter só textos.")
                         .arg(QLatin1String(key)));
            out << v.toString();
        }
        return out;
    }

    QJsonArray array(const QJsonObject& o, const char* key) const
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return {};
        if (!v.isArray())
            fail(QStringLiteral("\"%1\" deve ser uma lista.").arg(QLatin1String(key)));
        return v.toArray();
    }

    QJsonObject object(const QJsonValue& v, const char* what) const
    {
        if (!v.isObject())
            fail(
                QStringLiteral("cada item de \"%1\" deve ser um objeto.").arg(QLatin1String(what)));
        return v.toObject();
    }

    double number(const QJsonObject& o, const char* key, double fallback) const
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return fallback;
        if (!v.isDouble())
            fail(QCoreApplication::translate("reportdefinition", "\"%1\" deve ser um número.")
                     .arg(QLatin1String(key)));
        return v.toDouble();
    }

    ReportParamDef param(const QJsonObject& o) const
    {
        ReportParamDef p;
        p.name = text(o, "name", true);
        const QString type = text(o, "type");
        static const QHash<QString, ReportParamType> types{
            {QStringLiteral("string"), ReportParamType::String},
            {QStringLiteral("integer"), ReportParamType::Integer},
            {QStringLiteral("number"), ReportParamType::Number},
            {QStringLiteral("date"), ReportParamType::Date},
            {QStringLiteral("datetime"), ReportParamType::DateTime},
            {QStringLiteral("list"), ReportParamType::List},
        };
        if (!type.isEmpty()) {
            if (!types.contains(type))
                fail(QCoreApplication::translate("reportdefinition",
                                                 "tipo de parâmetro desconhecido \"%1\".")
                         .arg(type));
            p.type = types.value(type);
        }
        p.label = text(o, "label");
        if (p.label.isEmpty())
            p.label = p.name;
        if (o.contains(QStringLiteral("all")))
            p.allValue = text(o, "all");
        p.allText = text(o, "allText");
        p.width = int(number(o, "width", 0));
        p.context = text(o, "context");
        return p;
    }

    ReportColumnDef column(const QJsonObject& o) const
    {
        ReportColumnDef c;
        c.field = text(o, "field", true).toUpper();
        c.title = text(o, "title");
        const QString type = text(o, "type");
        static const QHash<QString, ReportValueType> types{
            {QStringLiteral("text"), ReportValueType::Text},
            {QStringLiteral("number"), ReportValueType::Number},
            {QStringLiteral("date"), ReportValueType::Date},
            {QStringLiteral("datetime"), ReportValueType::DateTime},
        };
        if (!type.isEmpty()) {
            if (!types.contains(type))
                fail(QStringLiteral("tipo de coluna desconhecido \"%1\".").arg(type));
            c.type = types.value(type);
        }
        c.width = number(o, "width", 10);
        if (c.width <= 0)
            fail(QStringLiteral("a largura da coluna %1 deve ser positiva.").arg(c.field));
        const QString align = text(o, "align");
        if (align.isEmpty())
            c.align = c.type == ReportValueType::Number ? Qt::AlignRight : Qt::AlignLeft;
        else if (align == u"left")
            c.align = Qt::AlignLeft;
        else if (align == u"right")
            c.align = Qt::AlignRight;
        else if (align == u"center")
            c.align = Qt::AlignHCenter;
        else
            fail(QStringLiteral("alinhamento desconhecido \"%1\".").arg(align));
        c.decimals = int(number(o, "decimals", -1));
        return c;
    }

private:
    QString m_where;
};

} // namespace

QString ReportDefinition::sqlFor(const QString& driverName) const
{
    const auto own = sql.constFind(driverName);
    return own != sql.constEnd() ? *own : sql.value(QStringLiteral("default"));
}

const ReportParamDef* ReportDefinition::param(const QString& name) const
{
    for (const ReportParamDef& p : params) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}

int ReportDefinition::columnOf(const QString& field) const
{
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString reportDefinitionPath(const QString& code, const QString& dir)
{
    return QDir(dir).filePath(code + QStringLiteral(".json"));
}

ReportDefinition parseReportDefinition(const QByteArray& json, const QString& where)
{
    const Reader r(where);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        r.fail(QCoreApplication::translate("reportdefinition", "%1 (posição %2).")
                   .arg(error.errorString())
                   .arg(error.offset));
    if (!doc.isObject())
        r.fail(QStringLiteral("o arquivo deve conter um objeto."));
    const QJsonObject o = doc.object();

    ReportDefinition d;
    d.path = where;
    d.code = r.text(o, "code");
    d.title = r.text(o, "title", true);
    const QString orientation = r.text(o, "orientation");
    if (!orientation.isEmpty() && orientation != u"portrait" && orientation != u"landscape")
        r.fail(QCoreApplication::translate("reportdefinition", "orientação desconhecida \"%1\".")
                   .arg(orientation));
    d.landscape = orientation == u"landscape";
    for (const QJsonValue& v : r.array(o, "parameters")) {
        ReportParamDef p = r.param(r.object(v, "parameters"));
        if (d.param(p.name))
            r.fail(QCoreApplication::translate("reportdefinition",
                                               "parâmetro %1 declarado duas vezes.")
                       .arg(p.name));
        d.params << p;
    }

    const QJsonValue query = o.value(QStringLiteral("query"));
    if (!query.isObject())
        r.fail(QStringLiteral("falta \"query\" com o texto SQL."));
    const QJsonObject q = query.toObject();
    for (auto it = q.begin(); it != q.end(); ++it) {
        const QByteArray key = it.key().toUtf8();
        const QString sql = r.text(q, key.constData(), true);
        if (!singleReadingStatement(sql))
            r.fail(QCoreApplication::translate("reportdefinition",
                                               "a consulta \"%1\" deve ser um único SELECT (ou "
                                               "WITH ... SELECT), sem outros comandos.")
                       .arg(it.key()));
        d.sql.insert(it.key(), sql);
    }
    if (!d.sql.contains(QStringLiteral("default")))
        r.fail(QStringLiteral("\"query\" deve ter o texto \"default\"."));

    d.header = r.texts(o, "header");
    for (const QJsonValue& v : r.array(o, "groups")) {
        const QJsonObject g = r.object(v, "groups");
        d.groups << ReportGroupDef{r.text(g, "field", true).toUpper(), r.text(g, "header"),
                                   r.text(g, "footer")};
    }
    for (const QJsonValue& v : r.array(o, "columns"))
        d.columns << r.column(r.object(v, "columns"));
    if (d.columns.isEmpty())
        r.fail(QCoreApplication::translate("reportdefinition", "o relatório não tem colunas."));
    for (const QJsonValue& v : r.array(o, "export"))
        d.exportColumns << r.column(r.object(v, "export"));
    if (d.exportColumns.isEmpty())
        d.exportColumns = d.columns;

    const QJsonValue totals = o.value(QStringLiteral("totals"));
    if (totals.isObject()) {
        const QJsonObject t = totals.toObject();
        d.totals = r.texts(t, "fields");
        for (QString& f : d.totals) {
            f = f.toUpper();
            const int c = d.columnOf(f);
            if (c < 0 || d.columns[c].type != ReportValueType::Number)
                r.fail(QCoreApplication::translate("reportdefinition",
                                                   "o total de %1 precisa de uma coluna numérica.")
                           .arg(f));
        }
        d.totalText = r.text(t, "text");
    } else if (!totals.isUndefined()) {
        r.fail(QStringLiteral("\"totals\" deve ser um objeto."));
    }

    const QJsonValue texts = o.value(QStringLiteral("texts"));
    if (texts.isObject()) {
        const QJsonObject languages = texts.toObject();
        for (auto lang = languages.begin(); lang != languages.end(); ++lang) {
            const QJsonObject table = r.object(lang.value(), "texts");
            QHash<QString, QString>& into = d.texts[lang.key()];
            for (auto it = table.begin(); it != table.end(); ++it) {
                if (!it.value().isString())
                    r.fail(QStringLiteral("\"texts\" deve levar a cada texto um texto."));
                into.insert(it.key(), it.value().toString());
            }
        }
    } else if (!texts.isUndefined()) {
        r.fail(QStringLiteral("\"texts\" deve ser um objeto."));
    }
    return d;
}

ReportDefinition localizedReport(ReportDefinition d, const QString& language)
{
    const auto table = d.texts.constFind(language);
    if (table == d.texts.constEnd())
        return d;
    auto tr = [&](QString& text) { text = table->value(text, text); };
    tr(d.title);
    for (QString& line : d.header)
        tr(line);
    for (ReportGroupDef& g : d.groups) {
        tr(g.header);
        tr(g.footer);
    }
    for (ReportColumnDef& c : d.columns)
        tr(c.title);
    for (ReportColumnDef& c : d.exportColumns)
        tr(c.title);
    tr(d.totalText);
    for (ReportParamDef& p : d.params) {
        tr(p.label);
        tr(p.allText);
    }
    return d;
}

ReportDefinition loadReportDefinition(const QString& code, const QString& dir)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    const auto missing = [&] {
        return ReportDefinitionError(
            QCoreApplication::translate(
                "reportdefinition",
                "O arquivo contendo a definição do relatório de código '%1' não foi "
                "encontrado no diretório '%2'.")
                .arg(code, dir),
            true);
    };
    if (!plain.match(code).hasMatch())
        throw missing();
    const QString path = reportDefinitionPath(code, dir);
    QFile file(path);
    if (!file.exists())
        throw missing();
    if (!file.open(QIODevice::ReadOnly))
        throw ReportDefinitionError(
            QCoreApplication::translate("reportdefinition", "Não foi possível ler a definição do "
                                                            "relatório '%1': %2")
                .arg(path, file.errorString()),
            false);
    ReportDefinition d = parseReportDefinition(file.readAll(), path);
    if (d.code.isEmpty())
        d.code = code;
    return d;
}

} // namespace adv
