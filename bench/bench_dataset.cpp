// Dataset benchmarks on a period of 200,000 sale rows (10 fields, 2,000 clients), each
// measure timed alternately with its anchor in the same run (see paired.h):
//   load        JSON text -> codec -> dataset, against one simdjson DOM pass over the same
//               bytes with a reused parser (the floor: reading every value once);
//   growth      the same load of 2,000,000 rows against ten loads of 200,000;
//   memory      resident memory added by the first load in a fresh process, against the
//               size of the JSON text (and, printed beside it, after two reloads, with the
//               blocks the client keeps for a next load);
// and, as absolute figures, the client-filter switch of the control screen.
// Run on demand: build with -DADVSALE_BENCH=ON. `--quick` skips the 2,000,000 rows.

#include "clientdataset.h"
#include "codec.h"
#include "paired.h"
#include "saledata.h"
#include "spareblocks.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

using namespace adv;
using namespace bench;

namespace {

const QByteArray& jsonText()
{
    static const QByteArray text = makeJson(rowCount);
    return text;
}

// The text as the client holds an answer: appended to a std::string as it arrives.
std::string wireCopy(const QByteArray& t)
{
    std::string out;
    for (qsizetype at = 0; at < t.size(); at += 16384)
        out.append(t.constData() + at, size_t(std::min<qsizetype>(16384, t.size() - at)));
    return out;
}

const std::string& wireText()
{
    static const std::string text = wireCopy(jsonText());
    return text;
}

void load(ClientDataSet& ds, const std::string& t = wireText())
{
    ds.setData(json::decodePacketBuffer(t));
}

// The load as the screen does it: a dataset with its fields declared.
void loadFresh(const std::string& t = wireText())
{
    ClientDataSet ds;
    declareFields(ds);
    load(ds, t);
}

// The same load from a text read as it arrives, 16 KiB at a time.
void loadStreamed(const std::string& t = wireText())
{
    json::StreamDecoder stream;
    for (size_t at = 0; at < t.size(); at += 16384)
        stream.feed(std::string_view(t).substr(at, 16384));
    ClientDataSet ds;
    declareFields(ds);
    ds.setData(stream.finish().value<Packet>());
}

// The anchor: parse and touch every value once.
size_t domPass(simdjson::dom::parser& parser, const QByteArray& t = jsonText())
{
    simdjson::dom::element root = parser.parse(t.constData(), size_t(t.size()), true);
    size_t sum = 0;
    for (simdjson::dom::element row : root["rows"].get_array()) {
        for (simdjson::dom::element v : row.get_array()) {
            switch (v.type()) {
            case simdjson::dom::element_type::STRING:
                sum += v.get_string().value().size();
                break;
            case simdjson::dom::element_type::DOUBLE:
                sum += size_t(v.get_double().value());
                break;
            case simdjson::dom::element_type::INT64:
                sum += size_t(v.get_int64().value());
                break;
            default:
                ++sum;
                break;
            }
        }
    }
    return sum;
}

double rssBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// The load alone, for profiling it (perf record --benchmark_filter=BM_Load).
void BM_Load(benchmark::State& state)
{
    for (auto _ : state)
        loadFresh();
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_ClientFilterSwitch(benchmark::State& state)
{
    ClientDataSet ds;
    declareFields(ds);
    load(ds);
    if (state.range(0))
        ds.setIndexName("Servico");
    int i = 0;
    for (auto _ : state)
        switchClient(ds, clientCode((i += 7) % clientCount));
}
BENCHMARK(BM_ClientFilterSwitch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PostUnderFilter(benchmark::State& state)
{
    // An edit of the current client's row as the screen posts it: value index kept up.
    ClientDataSet ds;
    declareFields(ds);
    load(ds);
    switchClient(ds, clientCode(1));
    double q = 0;
    for (auto _ : state) {
        ds.edit();
        ds.fieldByName(u"QTREFEICAO")->setAsFloat(q += 1);
        ds.post();
        ds.mergeChangeLog();
    }
}
BENCHMARK(BM_PostUnderFilter)->Unit(benchmark::kMicrosecond);

// Minor page faults while `fn` runs: fresh memory written for the first time.
long pageFaults(auto&& fn)
{
    rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    fn();
    getrusage(RUSAGE_SELF, &after);
    return after.ru_minflt - before.ru_minflt;
}

void rssDeltaProbe()
{
    // Run in a child process: the first load of a fresh process, nothing else loaded. The
    // packet that made the text is gone, and so are the blocks kept of it for a next load
    // (a client's first load finds none: counted as there before, they would hide as much
    // of the load's own memory).
    const std::string& t = wireText();
    releaseSpareBlocks();
    malloc_trim(0);
    const double before = rssBytes();
    auto* ds = new ClientDataSet;
    declareFields(*ds);
    load(*ds, t);
    const double after = rssBytes();
    // The same dataset loaded twice more, as a screen refreshes its period: the new packet
    // is read while the old one is shown, whose blocks are then kept for the next load.
    load(*ds, t);
    load(*ds, t);
    const double reloaded = rssBytes();
    std::printf("%.0f %zu %.0f\n", after - before, ds->store().memoryBytes(), reloaded - before);
}

// The figures of docs/performance.md, printed after the benchmarks.
void summary(const char* self, bool quick)
{
    const QByteArray& t = jsonText();
    const size_t jsonSize = size_t(t.size());
    std::printf("\nDatasets, %d rows, %d clients, JSON %.1f MB\n", rowCount, clientCount,
                double(jsonSize) / 1e6);
    simdjson::dom::parser parser;
    loadFresh(); // warm both sides once
    domPass(parser);

    const bench::Paired loadPairs = bench::paired(
        11, [] { loadFresh(); }, [&] { benchmark::DoNotOptimize(domPass(parser)); });
    bench::printPaired("load / DOM pass (reused parser)", "load", "DOM pass", loadPairs);
    bench::measure("load_vs_dom", bench::spread(loadPairs.ratio).median, true, 2);

    const Packet decoded = json::decodePacket(std::string_view(t.constData(), jsonSize));
    const bench::Spread decodeS = bench::spread(
        bench::paired(
            5, [&] { benchmark::DoNotOptimize(json::decodePacketBuffer(wireText())); }, [] {})
            .a);
    const bench::Spread setDataS = bench::spread(bench::paired(
                                                     5,
                                                     [&] {
                                                         ClientDataSet ds;
                                                         declareFields(ds);
                                                         ds.setData(decoded);
                                                     },
                                                     [] {})
                                                     .a);
    // The client reads a period inside the answer envelope, through the generic decode.
    const std::string envelope = wireCopy("{\"result\":" + t + "}");
    const bench::Spread envelopeS =
        bench::spread(bench::paired(
                          5, [&] { benchmark::DoNotOptimize(json::decodeBuffer(envelope)); }, [] {})
                          .a);
    std::printf("  of the load: codec decode %.1f ms, dataset setData %.1f ms (medians); the "
                "same period in an answer envelope, decoded as a value: %.1f ms\n",
                decodeS.median * 1e3, setDataS.median * 1e3, envelopeS.median * 1e3);
    // As a streamed answer is read: the text fed in the pieces libcurl hands over.
    const bench::Paired streamPairs = bench::paired(
        5, [] { loadStreamed(); }, [] { loadFresh(); });
    bench::printPaired("load read as it arrives / load of the whole text", "streamed", "whole",
                       streamPairs);

    // Memory: three fresh processes.
    std::vector<double> memRatios, reloadRatios;
    double packetBytes = 0;
    for (int i = 0; i < 3; ++i) {
        QProcess child;
        child.start(QString::fromLocal8Bit(self), {QStringLiteral("--memory-probe")});
        child.waitForFinished(-1);
        const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split(' ');
        if (out.size() != 3) {
            std::fprintf(stderr, "memory probe failed\n");
            std::exit(1);
        }
        memRatios.push_back(out[0].toDouble() / double(jsonSize));
        packetBytes = out[1].toDouble();
        reloadRatios.push_back(out[2].toDouble() / double(jsonSize));
    }
    const bench::Spread mem = bench::spread(memRatios);
    std::printf("  RSS added by the first load in a fresh process / JSON: %.2f / %.2f / %.2f "
                "(%.1f MB median); Packet::memoryBytes / JSON %.2f\n",
                mem.min, mem.median, mem.max, mem.median * double(jsonSize) / 1e6,
                packetBytes / double(jsonSize));
    const bench::Spread reloadMem = bench::spread(reloadRatios);
    std::printf("  RSS added after two more loads into the same dataset / JSON: %.2f / %.2f / %.2f "
                "(%.1f MB median; blocks kept for a next load %.1f MB at most)\n",
                reloadMem.min, reloadMem.median, reloadMem.max,
                reloadMem.median * double(jsonSize) / 1e6, double(spareBlockLimit()) / 1e6);
    bench::measure("memory_after_load", mem.median, true, 2);

    {
        ClientDataSet ds;
        declareFields(ds);
        load(ds);
        std::vector<double> switches;
        std::mt19937 rng(7);
        for (int i = 0; i < 2000; ++i) {
            const QString code = clientCode(int(rng() % clientCount));
            switches.push_back(bench::seconds([&] { switchClient(ds, code); }));
        }
        const bench::Spread sw = bench::spread(switches);
        std::sort(switches.begin(), switches.end());
        std::printf("  client-filter switch: %.1f / %.1f / %.1f us (p99 %.1f us, goal < 1 ms)\n",
                    sw.min * 1e6, sw.median * 1e6, sw.max * 1e6,
                    switches[switches.size() * 99 / 100] * 1e6);
    }

    if (!quick) {
        const int bigRows = rowCount * 10;
        const QByteArray bigJson = makeJson(bigRows);
        const std::string big = wireCopy(bigJson);
        releaseSpareBlocks();
        std::printf("  growth: %d rows, JSON %.1f MB\n", bigRows, double(big.size()) / 1e6);
        loadFresh(big);
        long bigFaults = 0, smallFaults = 0;
        const bench::Paired growth = bench::paired(
            3, [&] { bigFaults += pageFaults([&] { loadFresh(big); }); },
            [&] {
                smallFaults += pageFaults([] {
                    for (int i = 0; i < 10; ++i)
                        loadFresh();
                });
            });
        bench::printPaired("load of 2,000,000 rows / 10 loads of 200,000", "2,000,000", "10 x",
                           growth);
        // Kept blocks near the limit would mean the two sizes no longer both fit in it.
        std::printf("  page faults per run: 2,000,000 %ld (%.0f MB of 4 KiB pages), 10 x %ld; "
                    "blocks kept after them %.1f MB (limit %.1f MB)\n",
                    bigFaults / 3, double(bigFaults) / 3 * 4096 / 1e6, smallFaults / 3,
                    double(spareBlockBytes()) / 1e6, double(spareBlockLimit()) / 1e6);
        bench::measure("growth_2m_rows", bench::spread(growth.ratio).median, true, 1.2);
        simdjson::dom::parser bigParser;
        const bench::Paired bigLoad = bench::paired(
            3, [&] { loadFresh(big); },
            [&] { benchmark::DoNotOptimize(domPass(bigParser, bigJson)); });
        bench::printPaired("load / DOM pass at 2,000,000 rows", "load", "DOM pass", bigLoad);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Blocks of a dropped packet kept for the next load, as the client application keeps them.
    setSpareBlockLimit(clientSpareBlockLimit);
    if (argc == 2 && std::strcmp(argv[1], "--memory-probe") == 0) {
        rssDeltaProbe();
        return 0;
    }
    bool quick = bench::smoke();
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
            std::memmove(argv + i, argv + i + 1, sizeof(char*) * size_t(argc - i));
            --argc;
            break;
        }
    const char* self = argv[0];
    std::vector<char*> args = bench::benchmarkArgs(argc, argv);
    int n = int(args.size()) - 1;
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data()))
        return 1;
    jsonText();
    releaseSpareBlocks(); // those of the packet that made the text: a client has none such
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary(self, quick);
    bench::printMeasures();
    return 0;
}
