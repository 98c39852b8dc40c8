#pragma once
// Reads a call's body, {"args": [...]}, straight into the arguments the operations take,
// building nothing else: what no operation reads (other keys, nested lists and objects,
// the change log's other columns) is checked and skipped. So a request needs little more
// memory than its body, whatever shape a client gives it.
//
// Values as the shared codec gives them: null, bool, qint64 for integral numbers, double,
// QString; a change log {"fields": [...], "changes": [...]} as adv::Delta with only the
// columns the server reads. A list or another object stands as an empty QVariantList or
// QVariantMap, which the operation then refuses with its own message.

#include <QVariantList>

#include <string_view>

namespace adv::Internal {

// Throws adv::CodecError with a Portuguese text for a body that is not valid JSON of that
// shape, or one that goes beyond the bounds (nesting, arguments, texts, fields, changes).
// `argsText`, when given, is set to the text of the args list within `body`.
QVariantList decodeArguments(std::string_view body, std::string_view* argsText = nullptr);

} // namespace adv::Internal
