#pragma once
// Paired measures for the benchmarks: a measure and its anchor are timed alternately in
// the same run (A, B, A, B, ...), so that the load of a shared machine falls on both
// alike; what is reported is the ratio of each pair, as minimum, median and maximum.
// Every benchmark ends with one line per measure:
//   measure NAME ratio=X goal=<=Y|>=Y met|missed
// where X is the median ratio.
//
// A smoke run (ADVSALE_BENCH_SMOKE set and not 0, as the `benchmarks_run` test sets it)
// takes every measure once on a small size: it shows that each benchmark still runs to
// its end, and its figures mean nothing.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace bench {

inline bool smoke()
{
    static const bool on = [] {
        const char* v = std::getenv("ADVSALE_BENCH_SMOKE");
        return v && *v && std::string(v) != "0";
    }();
    return on;
}

// `full` in a measuring run, `small` in a smoke run.
inline int sized(int full, int small)
{
    return smoke() ? small : full;
}

// The arguments for a Google Benchmark main: in a smoke run each of its benchmarks runs
// for a moment only. The last element is the terminating null; argc is size() - 1.
inline std::vector<char*> benchmarkArgs(int argc, char** argv)
{
    std::vector<char*> a(argv, argv + argc);
    static char brief[] = "--benchmark_min_time=0.001";
    if (smoke())
        a.push_back(brief);
    a.push_back(nullptr);
    return a;
}

// A figure of /proc/PID/status in MB ("VmRSS", "VmHWM"; PID a number or "self"); 0 when
// the process is gone.
inline double procStatusMb(const std::string& pid, const char* key)
{
    std::FILE* f = std::fopen(("/proc/" + pid + "/status").c_str(), "r");
    if (!f)
        return 0;
    const std::string prefix = std::string(key) + ":";
    double kb = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (prefix.compare(0, prefix.size(), line, prefix.size()) == 0) {
            kb = std::atof(line + prefix.size());
            break;
        }
    std::fclose(f);
    return kb / 1024;
}

inline double seconds(auto&& fn)
{
    const auto a = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

struct Spread
{
    double min = 0, median = 0, max = 0;
};

inline Spread spread(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

struct Paired
{
    std::vector<double> a, b, ratio; // seconds of each run; a[i] / b[i]
};

// `runs` pairs of the measure `a` and its anchor `b`, alternating; the anchor goes first
// in every other pair so that neither side always follows the other.
inline Paired paired(int runs, auto&& a, auto&& b)
{
    Paired p;
    if (smoke())
        runs = std::min(runs, 1);
    for (int i = 0; i < runs; ++i) {
        double ta, tb;
        if (i % 2) {
            tb = seconds(b);
            ta = seconds(a);
        } else {
            ta = seconds(a);
            tb = seconds(b);
        }
        p.a.push_back(ta);
        p.b.push_back(tb);
        p.ratio.push_back(ta / tb);
    }
    return p;
}

// `runs` rounds of the measure `a` and two anchors `b` and `c`, the order turned each round
// (a b c, b c a, c a b), so that the load falls on all three alike and none always follows
// another: `a` paired with `b`, and the same runs of `a` with `c`.
inline std::pair<Paired, Paired> pairedTwice(int runs, auto&& a, auto&& b, auto&& c)
{
    std::pair<Paired, Paired> p;
    if (smoke())
        runs = std::min(runs, 1);
    for (int i = 0; i < runs; ++i) {
        double t[3];
        for (int k = 0; k < 3; ++k) {
            const int which = (i + k) % 3;
            t[which] = which == 0 ? seconds(a) : which == 1 ? seconds(b) : seconds(c);
        }
        p.first.a.push_back(t[0]);
        p.first.b.push_back(t[1]);
        p.first.ratio.push_back(t[0] / t[1]);
        p.second.a.push_back(t[0]);
        p.second.b.push_back(t[2]);
        p.second.ratio.push_back(t[0] / t[2]);
    }
    return p;
}

// "  NAME: a 12.3 / 14.0 / 20.1 ms, b ... ms, ratio 1.10 / 1.22 / 1.40 (min / median / max)"
inline void printPaired(const char* name, const char* aName, const char* bName, const Paired& p,
                        double unit = 1e3, const char* unitName = "ms")
{
    const Spread a = spread(p.a), b = spread(p.b), r = spread(p.ratio);
    std::printf("  %s: %s %.2f / %.2f / %.2f %s; %s %.2f / %.2f / %.2f %s; ratio %.2f / %.2f / "
                "%.2f (min / median / max of %zu pairs)\n",
                name, aName, a.min * unit, a.median * unit, a.max * unit, unitName, bName,
                b.min * unit, b.median * unit, b.max * unit, unitName, r.min, r.median, r.max,
                p.ratio.size());
}

struct Measure
{
    std::string name;
    double ratio;
    bool atMost; // the goal is ratio <= goal; else ratio >= goal
    double goal;
};

inline std::vector<Measure>& measures()
{
    static std::vector<Measure> list;
    return list;
}

inline void measure(std::string name, double ratio, bool atMost, double goal)
{
    measures().push_back({std::move(name), ratio, atMost, goal});
}

// The closing lines, one per measure, in the order they were taken.
inline void printMeasures()
{
    std::printf("\n");
    if (smoke())
        std::printf("(a smoke run on a small size: the figures mean nothing)\n");
    for (const Measure& m : measures()) {
        const bool met = m.atMost ? m.ratio <= m.goal : m.ratio >= m.goal;
        std::printf("measure %s ratio=%.2f goal=%s%.2g %s\n", m.name.c_str(), m.ratio,
                    m.atMost ? "<=" : ">=", m.goal, met ? "met" : "missed");
    }
}

} // namespace bench
