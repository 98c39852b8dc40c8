// Decoding and encoding a period of sales: 200,000 rows of 10 fields, against one bare
// simdjson DOM pass that touches every value (the floor the decoder can approach).

#include "codec.h"
#include "paired.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <string>

namespace {

using namespace adv;

const int rowCount = bench::sized(200000, 2000);

// Builds the same rows on each call, since every value comes from the row index alone; the
// benchmarks that call it separately therefore work on equal data.
Packet salePacket()
{
    // The column numbers used by the setters below are positions in this list, so a field moved
    // here must be moved there too.
    Packet p({{"CDFILIAL", FieldType::String, 4},
              {"CDCLIENTE", FieldType::String, 21},
              {"NMRAZSOCCLIE", FieldType::String, 60},
              {"CDSERVFILI", FieldType::String, 5},
              {"NMSERVFILI", FieldType::String, 40},
              {"DTVENDA", FieldType::DateTime, 0},
              {"QTVENDA", FieldType::Integer, 0},
              {"VRUNITARIO", FieldType::Float, 0},
              {"NRAPURACFAT", FieldType::String, 10},
              {"NRNOTAFISCAL", FieldType::Integer, 0}});
    p.reserve(rowCount);
    const qint64 day0 = *parseIsoMsecs("2026-01-01");
    for (int i = 0; i < rowCount; ++i) {
        // The row starts out null, which is what leaves columns 8 and 9 null in the rows that the
        // last branch skips.
        const int r = p.appendNullRow();
        // Codes run from 100000 to 104999 and then repeat: rows 0 and 5000 both get 100000.
        const std::string client = std::to_string(100000 + i % 5000);
        p.setUtf8(r, 0, i % 2 ? "0001" : "0002");
        p.setUtf8(r, 1, client);
        p.setUtf8(r, 2, "Restaurante Industrial São João Ltda. " + client);
        p.setUtf8(r, 3, std::to_string(10000 + i % 37));
        p.setUtf8(r, 4, "Almoço executivo com sobremesa");
        // The cast comes before the multiplication because 364 days are 31,449,600,000 ms, more
        // than a 32-bit int holds.
        p.setMsecs(r, 5, day0 + qint64(i % 365) * 86400000);
        p.setInteger(r, 6, 50 + i % 400);
        p.setFloat(r, 7, 12.5 + (i % 100) * 0.01);
        // One row in three is invoiced: row 3 gets "2026003" and 500003, rows 4 and 5 keep nulls.
        if (i % 3 == 0) {
            p.setUtf8(r, 8, std::to_string(2026000 + i));
            p.setInteger(r, 9, 500000 + i);
        }
    }
    return p;
}

const std::string& saleText()
{
    // Built at the first call and kept. The benchmarks call it before their loop, so making the
    // text is not timed.
    static const std::string text = [] {
        const QByteArray b = json::encodePacket(salePacket());
        return std::string(b.constData(), size_t(b.size()));
    }();
    return text;
}

void BM_DecodePacket(benchmark::State& state)
{
    const std::string& text = saleText();
    for (auto _ : state) {
        Packet p = json::decodePacket(text);
        benchmark::DoNotOptimize(p.rowCount());
    }
    // Counted on the same text as the DOM pass, which makes the two throughputs directly
    // comparable.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// One parse plus a read of every value, building nothing.
void BM_SimdjsonDomPass(benchmark::State& state)
{
    const std::string& text = saleText();
    // Kept outside the loop so that its buffers are reused from one parse to the next.
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element doc = parser.parse(text);
        size_t sum = 0;
        for (simdjson::dom::element row : doc["rows"].get_array()) {
            for (simdjson::dom::element v : row.get_array()) {
                // The type is checked before each read, so the unchecked getters are used only on
                // a matching value. Nulls reach the default and add nothing.
                switch (v.type()) {
                case simdjson::dom::element_type::STRING:
                    sum += v.get_string().value_unsafe().size();
                    break;
                case simdjson::dom::element_type::INT64:
                    sum += size_t(v.get_int64().value_unsafe());
                    break;
                case simdjson::dom::element_type::DOUBLE:
                    sum += size_t(v.get_double().value_unsafe());
                    break;
                default:
                    break;
                }
            }
        }
        // Without a use of the sum the compiler could drop the reads.
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_EncodePacket(benchmark::State& state)
{
    const Packet p = salePacket();
    size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray b = json::encodePacket(p);
        // Every round encodes the same packet, so the last size stands for all of them in the byte
        // count.
        bytes = size_t(b.size());
        benchmark::DoNotOptimize(b.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The writer alone: into a buffer kept between rounds, no copy into a QByteArray.
void BM_EncodeToBuffer(benchmark::State& state)
{
    const QVariant p = QVariant::fromValue(salePacket());
    std::string out;
    for (auto _ : state) {
        // Emptying the string keeps its capacity, so later rounds write into memory it already
        // has.
        out.clear();
        json::encodeTo(out, p);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

} // namespace

BENCHMARK(BM_DecodePacket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdjsonDomPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePacket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeToBuffer)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    std::vector<char*> args = bench::benchmarkArgs(argc, argv);
    // The count leaves out the last entry of the vector.
    int n = int(args.size()) - 1;
    benchmark::Initialize(&n, args.data());
    // Initialize takes out the arguments it knows; one left over ends the program before anything
    // is timed.
    if (benchmark::ReportUnrecognizedArguments(n, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
