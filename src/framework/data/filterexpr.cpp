#include "filterexpr.h"

#include <QCoreApplication>

#include "errors.h"
#include "field.h"

#include <cstring>

namespace adv {

namespace {

struct Operand
{
    enum Kind { Column, Text, Number, Msecs } kind = Text;
    QString name; // field name as written
    int col = -1;
    FieldType type = FieldType::String;
    QString text;     // literal as written
    std::string utf8; // Text
    double num = 0;   // Number
    qint64 msecs = 0; // Msecs (a text literal compared with a date-time column)
};

// One operand's value on a row. A null string reads as '' (what the user sees); other
// nulls compare with nothing.
struct Val
{
    enum Kind { Null, Str, Num, Ms } kind = Null;
    std::string_view s;
    double n = 0;
    qint64 ms = 0;
};

enum class Op { Eq, Ne, Lt, Le, Gt, Ge };

std::optional<double> numberFromUtf8(std::string_view s)
{
    return parseFloatBr(QString::fromUtf8(s.data(), qsizetype(s.size())));
}

std::optional<int> compare(const Val& a, const Val& b)
{
    auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    if (a.kind == Val::Null || b.kind == Val::Null)
        return std::nullopt;
    if (a.kind == Val::Str && b.kind == Val::Str) {
        const int c = a.s.compare(b.s);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (a.kind == Val::Ms && b.kind == Val::Ms)
        return sign(a.ms, b.ms);
    if (a.kind == Val::Ms || b.kind == Val::Ms)
        return std::nullopt;
    // Numbers, with a string side read as a number (a non-number compares with nothing).
    auto num = [](const Val& v) -> std::optional<double> {
        if (v.kind == Val::Num)
            return v.n;
        return numberFromUtf8(v.s);
    };
    const auto x = num(a), y = num(b);
    if (!x || !y)
        return std::nullopt;
    return sign(*x, *y);
}

} // namespace

struct FilterExpr::Node
{
    enum Kind { Or, And, Not, Cmp } kind = Cmp;
    int a = -1, b = -1; // children (node indices)
    Op op = Op::Eq;
    Operand l, r;
};

namespace {

class Parser
{
public:
    Parser(const QString& text, std::vector<FilterExpr::Node>& out) : m_text(text), m_out(out) {}

    void run()
    {
        next();
        parseOr();
        if (m_tok != Tok::End)
            fail(QStringLiteral("texto inesperado"));
    }

private:
    enum class Tok { End, LParen, RParen, Op, Ident, Text, Number, And, Or, Not };

    [[noreturn]] void fail(const QString& what) const
    {
        throw Error(QCoreApplication::translate("filterexpr",
                                                "Filtro inválido: %1 na posição %2 de \"%3\".")
                        .arg(what)
                        .arg(m_tokPos + 1)
                        .arg(m_text));
    }

    void next()
    {
        const qsizetype n = m_text.size();
        while (m_pos < n && m_text[m_pos].isSpace())
            ++m_pos;
        m_tokPos = m_pos;
        m_value.clear();
        if (m_pos >= n) {
            m_tok = Tok::End;
            return;
        }
        const QChar c = m_text[m_pos];
        if (c == u'(' || c == u')') {
            m_tok = c == u'(' ? Tok::LParen : Tok::RParen;
            ++m_pos;
            return;
        }
        if (c == u'=' || c == u'<' || c == u'>') {
            m_tok = Tok::Op;
            ++m_pos;
            if (c == u'=')
                m_op = Op::Eq;
            else if (c == u'<') {
                m_op = Op::Lt;
                if (m_pos < n && m_text[m_pos] == u'>')
                    m_op = Op::Ne, ++m_pos;
                else if (m_pos < n && m_text[m_pos] == u'=')
                    m_op = Op::Le, ++m_pos;
            } else {
                m_op = Op::Gt;
                if (m_pos < n && m_text[m_pos] == u'=')
                    m_op = Op::Ge, ++m_pos;
            }
            return;
        }
        if (c == u'\'') {
            ++m_pos;
            for (;;) {
                if (m_pos >= n)
                    fail(QStringLiteral("texto sem aspa de fechamento"));
                if (m_text[m_pos] == u'\'') {
                    if (m_pos + 1 < n && m_text[m_pos + 1] == u'\'') {
                        m_value += u'\'';
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    break;
                }
                m_value += m_text[m_pos++];
            }
            m_tok = Tok::Text;
            return;
        }
        if (c.isDigit() ||
            ((c == u'-' || c == u'.') && m_pos + 1 < n && m_text[m_pos + 1].isDigit())) {
            qsizetype e = m_pos + 1;
            while (e < n && (m_text[e].isDigit() || m_text[e] == u'.'))
                ++e;
            m_value = m_text.mid(m_pos, e - m_pos);
            bool ok = false;
            m_number = m_value.toDouble(&ok);
            if (!ok)
                fail(QCoreApplication::translate("filterexpr", "número inválido"));
            m_pos = e;
            m_tok = Tok::Number;
            return;
        }
        if (c.isLetter() || c == u'_') {
            qsizetype e = m_pos + 1;
            while (e < n && (m_text[e].isLetterOrNumber() || m_text[e] == u'_'))
                ++e;
            m_value = m_text.mid(m_pos, e - m_pos);
            m_pos = e;
            if (m_value.compare(u"and", Qt::CaseInsensitive) == 0)
                m_tok = Tok::And;
            else if (m_value.compare(u"or", Qt::CaseInsensitive) == 0)
                m_tok = Tok::Or;
            else if (m_value.compare(u"not", Qt::CaseInsensitive) == 0)
                m_tok = Tok::Not;
            else
                m_tok = Tok::Ident;
            return;
        }
        fail(QStringLiteral("caractere '%1' inesperado").arg(c));
    }

    int add(FilterExpr::Node node)
    {
        m_out.push_back(std::move(node));
        return int(m_out.size()) - 1;
    }

    int parseOr()
    {
        int left = parseAnd();
        while (m_tok == Tok::Or) {
            next();
            FilterExpr::Node n;
            n.kind = FilterExpr::Node::Or;
            n.a = left;
            n.b = parseAnd();
            left = add(std::move(n));
        }
        return left;
    }

    int parseAnd()
    {
        int left = parseNot();
        while (m_tok == Tok::And) {
            next();
            FilterExpr::Node n;
            n.kind = FilterExpr::Node::And;
            n.a = left;
            n.b = parseNot();
            left = add(std::move(n));
        }
        return left;
    }

    int parseNot()
    {
        if (m_tok == Tok::Not) {
            next();
            FilterExpr::Node n;
            n.kind = FilterExpr::Node::Not;
            n.a = parseNot();
            return add(std::move(n));
        }
        if (m_tok == Tok::LParen) {
            next();
            const int inner = parseOr();
            if (m_tok != Tok::RParen)
                fail(QStringLiteral("falta ')'"));
            next();
            return inner;
        }
        FilterExpr::Node n;
        n.kind = FilterExpr::Node::Cmp;
        n.l = operand();
        if (m_tok != Tok::Op)
            fail(QCoreApplication::translate("filterexpr", "falta um operador de comparação"));
        n.op = m_op;
        next();
        n.r = operand();
        return add(std::move(n));
    }

    Operand operand()
    {
        Operand o;
        switch (m_tok) {
        case Tok::Ident:
            o.kind = Operand::Column;
            o.name = m_value;
            break;
        case Tok::Text:
            o.kind = Operand::Text;
            o.text = m_value;
            o.utf8 = m_value.toStdString();
            break;
        case Tok::Number:
            o.kind = Operand::Number;
            o.text = m_value;
            o.num = m_number;
            break;
        default:
            fail(QStringLiteral("falta um campo ou valor"));
        }
        next();
        return o;
    }

    const QString& m_text;
    std::vector<FilterExpr::Node>& m_out;
    qsizetype m_pos = 0;
    qsizetype m_tokPos = 0;
    Tok m_tok = Tok::End;
    Op m_op = Op::Eq;
    QString m_value;
    double m_number = 0;
};

bool isNumeric(FieldType t)
{
    return t == FieldType::Float || t == FieldType::Integer;
}

// Makes a literal comparable with the column on the other side.
void bindLiteral(Operand& lit, const Operand& column)
{
    if (lit.kind == Operand::Column || column.kind != Operand::Column)
        return;
    auto bad = [&]() -> Error {
        return Error(QCoreApplication::translate(
                         "filterexpr", "Filtro inválido: o valor '%1' não serve para o campo %2.")
                         .arg(lit.text, column.name));
    };
    switch (column.type) {
    case FieldType::String:
        break; // text compares as text, a number reads the column as one
    case FieldType::Float:
    case FieldType::Integer:
        if (lit.kind == Operand::Text) {
            const auto v = parseFloatBr(lit.text);
            if (!v)
                throw bad();
            lit.kind = Operand::Number;
            lit.num = *v;
        }
        break;
    case FieldType::DateTime: {
        if (lit.kind != Operand::Text)
            throw bad();
        const auto dt = parseDateTimeBr(lit.text);
        if (!dt)
            throw bad();
        lit.kind = Operand::Msecs;
        lit.msecs = naiveToMsecs(*dt);
        break;
    }
    }
}

Val valueOf(const Operand& o, const Packet& p, int row)
{
    Val v;
    switch (o.kind) {
    case Operand::Text:
        v.kind = Val::Str;
        v.s = o.utf8;
        return v;
    case Operand::Number:
        v.kind = Val::Num;
        v.n = o.num;
        return v;
    case Operand::Msecs:
        v.kind = Val::Ms;
        v.ms = o.msecs;
        return v;
    case Operand::Column:
        break;
    }
    if (p.isNull(row, o.col)) {
        if (o.type == FieldType::String)
            v.kind = Val::Str; // null text reads as ''
        return v;
    }
    switch (o.type) {
    case FieldType::String:
        v.kind = Val::Str;
        v.s = p.utf8At(row, o.col);
        break;
    case FieldType::Float:
        v.kind = Val::Num;
        v.n = p.floatAt(row, o.col);
        break;
    case FieldType::Integer:
        v.kind = Val::Num;
        v.n = double(p.integerAt(row, o.col));
        break;
    case FieldType::DateTime:
        v.kind = Val::Ms;
        v.ms = p.msecsAt(row, o.col);
        break;
    }
    return v;
}

bool eval(const std::vector<FilterExpr::Node>& nodes, int i, const Packet& p, int row)
{
    const FilterExpr::Node& n = nodes[size_t(i)];
    switch (n.kind) {
    case FilterExpr::Node::Or:
        return eval(nodes, n.a, p, row) || eval(nodes, n.b, p, row);
    case FilterExpr::Node::And:
        return eval(nodes, n.a, p, row) && eval(nodes, n.b, p, row);
    case FilterExpr::Node::Not:
        return !eval(nodes, n.a, p, row);
    case FilterExpr::Node::Cmp:
        break;
    }
    const auto c = compare(valueOf(n.l, p, row), valueOf(n.r, p, row));
    // `<>` is the negation of `=`, so a value that compares with nothing is "different".
    if (n.op == Op::Ne)
        return !c || *c != 0;
    if (!c)
        return false;
    switch (n.op) {
    case Op::Eq:
        return *c == 0;
    case Op::Lt:
        return *c < 0;
    case Op::Le:
        return *c <= 0;
    case Op::Gt:
        return *c > 0;
    case Op::Ge:
        return *c >= 0;
    case Op::Ne:
        break;
    }
    return false;
}

} // namespace

QString quotedFilterText(const QString& value)
{
    QString out = value;
    out.replace(u'\'', QStringLiteral("''"));
    return u'\'' + out + u'\'';
}

FilterExpr::FilterExpr() = default;
FilterExpr::~FilterExpr() = default;
FilterExpr::FilterExpr(const FilterExpr&) = default;
FilterExpr& FilterExpr::operator=(const FilterExpr&) = default;

FilterExpr FilterExpr::parse(const QString& text)
{
    FilterExpr e;
    if (text.trimmed().isEmpty())
        return e;
    Parser(text, e.m_nodes).run();
    // The parser adds children before parents, so the root is the last node.
    return e;
}

bool FilterExpr::isEmpty() const
{
    return m_nodes.empty();
}

void FilterExpr::bind(const QList<FieldDesc>& fields)
{
    auto resolve = [&](Operand& o) {
        if (o.kind != Operand::Column)
            return;
        o.col = -1;
        for (int i = 0; i < fields.size(); ++i)
            if (fields[i].name.compare(o.name, Qt::CaseInsensitive) == 0) {
                o.col = i;
                break;
            }
        if (o.col < 0)
            throw Error(QCoreApplication::translate("filterexpr", "Campo '%1' não encontrado.")
                            .arg(o.name));
        o.type = fields[o.col].type;
    };
    std::vector<Node> nodes = m_nodes; // all or nothing
    for (Node& n : nodes) {
        if (n.kind != Node::Cmp)
            continue;
        resolve(n.l);
        resolve(n.r);
        if (n.l.kind == Operand::Column && n.r.kind == Operand::Column) {
            const FieldType a = n.l.type, b = n.r.type;
            const bool fits = a == b || (isNumeric(a) && isNumeric(b)) ||
                              (a == FieldType::String && isNumeric(b)) ||
                              (isNumeric(a) && b == FieldType::String);
            if (!fits)
                throw Error(
                    QCoreApplication::translate(
                        "filterexpr", "Filtro inválido: os campos %1 e %2 não são comparáveis.")
                        .arg(n.l.name, n.r.name));
        }
        bindLiteral(n.l, n.r);
        bindLiteral(n.r, n.l);
    }
    m_nodes = std::move(nodes);
}

bool FilterExpr::matches(const Packet& packet, int row) const
{
    if (m_nodes.empty())
        return true;
    return eval(m_nodes, int(m_nodes.size()) - 1, packet, row);
}

std::optional<FilterExpr::Equality> FilterExpr::requiredEquality() const
{
    if (m_nodes.empty())
        return std::nullopt;
    // Walk the top-level and-chain.
    std::vector<int> todo{int(m_nodes.size()) - 1};
    while (!todo.empty()) {
        const Node& n = m_nodes[size_t(todo.back())];
        todo.pop_back();
        if (n.kind == Node::And) {
            todo.push_back(n.a);
            todo.push_back(n.b);
            continue;
        }
        if (n.kind != Node::Cmp || n.op != Op::Eq)
            continue;
        const Operand* col = nullptr;
        const Operand* lit = nullptr;
        if (n.l.kind == Operand::Column && n.r.kind == Operand::Text)
            col = &n.l, lit = &n.r;
        if (n.r.kind == Operand::Column && n.l.kind == Operand::Text)
            col = &n.r, lit = &n.l;
        if (col && col->col >= 0 && col->type == FieldType::String)
            return Equality{col->col, lit->utf8, &n == &m_nodes.back()};
    }
    return std::nullopt;
}

} // namespace adv
