#pragma once
// The codec's reader of a packet's rows, inside the data library only. Rows are read into
// the packet's columns in place, by one of two readers:
//  - `plainRows` reads the form the codec writes (no spaces, plain numbers, strings with
//    few escapes) straight from the text, without the parser's index of the text;
//  - `row` reads one row the parser has indexed, whatever its form, and words every error.
// The first stops at the first row it cannot read as it stands, so that the second can
// take it from there. Rows come in one text or batch by batch (an answer read as it
// arrives); row numbers run on.

#include "packet.h"

#include <simdjson.h>

#include <string>
#include <vector>

namespace adv::json {

class RowsReader
{
public:
    explicit RowsReader(Packet& p);
    int rows() const { return r; }
    bool full() const { return r == sized; }

    // Room for `more` rows past those read; string columns get text room after the bytes
    // per row seen so far.
    void size(size_t more);
    // Once the columns are full, room for the row that starts at `at` and those after it:
    // from the bytes per row so far and the text left when the text's end is known
    // (`sizeUpTo`), else as many rows again (the count is not known, and cells never
    // written are never touched).
    void sizeUpTo(const char* textEnd) { knownEnd = textEnd; }
    void makeRoom(const char* at);

    // One row the parser indexed; throws CodecError naming what is wrong.
    void row(simdjson::ondemand::value rowEl);

    // Reads rows from `p` (the first row, or the comma after the last one read) while they
    // are in the codec's form, in a text readable up to json::readPadding bytes past `end`.
    // `at` is where the reading stopped, always at the start of a row or of the comma
    // before it (`Stop::Short`: the text ends inside the row; `Stop::Other`: it is in
    // another form, or wrong), or past the rows' closing bracket (`Stop::End`). It never
    // accepts what `row` would refuse and gives the values `row` gives; of errors it
    // throws only the one `size` throws.
    enum class Stop { End, Short, Other };
    struct Stopped
    {
        const char* at;
        Stop stop;
    };
    Stopped plainRows(const char* p, const char* end);

    void finish();

private:
    enum class Got { Value, Short, Other };
    Got plainRow(const char*& p, const char* end);
    Got plainEscaped(const char*& p, const char* end);
    Got putRow(int np);
    void forgetRow();
    void endRow();

    // A string cell of the row being read, put once the row is read in full: a row that
    // stops half-way leaves nothing in the columns.
    struct Text
    {
        int col;
        bool own; // in `unescaped`, not in the text
        const char* at;
        size_t pos, len;
    };

    const QList<FieldDesc>& fields;
    const int nf;
    PacketWriter w;
    std::vector<uint64_t> nullWord;
    std::vector<size_t> textBytes;
    std::vector<PacketWriter::Padded> pending; // the row's shared strings, looked up ahead
    std::vector<Text> texts;                   // the row's other strings
    std::string unescaped;                     // the row's strings that had escapes
    int r = 0, sized = 0;
    const char* rowsStart = nullptr;
    const char* knownEnd = nullptr;
};

} // namespace adv::json
