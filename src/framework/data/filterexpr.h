#pragma once
// Filter expressions of client datasets: comparisons (=, <>, <, <=, >, >=) of field names,
// 'text' literals ('' escapes a quote) and numbers, joined with and, or, not and
// parentheses. Field names are matched case-insensitively against a packet's columns.

#include "advsale_data_export.h"

#include "packet.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace adv {

// A text literal for a filter expression: quoted, inner quotes doubled. Filters built from
// data (a client code) use it so that a quote in the value cannot change the expression.
ADVSALE_DATA_EXPORT QString quotedFilterText(const QString& value);

class ADVSALE_DATA_EXPORT FilterExpr
{
public:
    FilterExpr();
    ~FilterExpr();
    FilterExpr(const FilterExpr&);
    FilterExpr& operator=(const FilterExpr&);

    // Throws Error with the position of a syntax error. An empty (blank) text accepts all.
    static FilterExpr parse(const QString& text);
    bool isEmpty() const;

    // Resolves field names and literal types against the columns. Throws Error for an
    // unknown field or a literal that cannot be compared with its field.
    void bind(const QList<FieldDesc>& fields);
    bool matches(const Packet& packet, int row) const; // bound first

    // A `string column = 'text'` term that every matching row must satisfy (a top-level
    // and-term), so callers can narrow the rows through a value index before matching.
    struct Equality
    {
        int column;
        std::string utf8;
        bool whole; // the term is the whole expression: its rows need no further match
    };
    std::optional<Equality> requiredEquality() const;

    struct Node;

private:
    std::vector<Node> m_nodes; // the root is the last node; empty accepts all
};

} // namespace adv
