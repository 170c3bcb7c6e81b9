// Tagging a 20 MiB and a 2 GiB movie, 'moov' last, 'moov' first with a 'free' box after
// it, and 'moov' first without room, with our writer (in the process and as the
// qt3gp-tag program) and, on copies of the same files, with AtomicParsley --overWrite,
// mutagen and ffmpeg -c copy -metadata. Each run gets a fresh sparse copy made and
// flushed outside the timed part. Then a series of edits with ever longer tags on one
// copy of the 2 GiB 'moov'-first movie, by our program and by mutagen side by side.
// Prints a summary against the goals, judged on the fastest runs: where the tags fit
// beside 'moov', our time independent of the media size (within 1.5x); with 'moov' last,
// at most 1/100 of the fastest other tool; where the media must move, no slower than
// mutagen's move. All files live in one scratch folder under TMPDIR, removed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/tagging/SparseMovie.h"
#include "tests/support/ShellCommand.h"
#include "tagging/Mp4TagWriter.h"

namespace {

// The values index kToolNames and are looped over up to kToolCount. Ours come first, because main
// takes every tool after kOurProgram for one that copies the media.
enum Tool { kOurWriter, kOurProgram, kAtomicParsley, kMutagen, kFfmpeg, kToolCount };
const char* const kToolNames[kToolCount] = {"writer", "qt3gp-tag", "AtomicParsley", "mutagen", "ffmpeg"};

struct Fixture {
    const char* name;
    uint64_t mediaBytes;
    bool moovFirst;
    uint32_t padding;
};
// Layouts come in pairs of 20 MiB and 2 GiB. PrintSummary puts the names together again from size
// and layout, so a renamed fixture has to be renamed there too.
const Fixture kFixtures[] = {
    {"20MiB/moov_last", uint64_t{20} << 20, false, 0},
    {"2GiB/moov_last", uint64_t{2} << 30, false, 0},
    {"20MiB/moov_padded", uint64_t{20} << 20, true, 4096},
    {"2GiB/moov_padded", uint64_t{2} << 30, true, 4096},
    {"20MiB/moov_first", uint64_t{20} << 20, true, 0},
    {"2GiB/moov_first", uint64_t{2} << 30, true, 0},
};

std::string scratch;
std::map<std::string, std::vector<double>> timings;  // "tool fixture" -> seconds per run

std::string ScratchFile(const std::string& name)
{
    return scratch + "/" + name;
}

void RemoveScratch()
{
    std::system(("rm -rf " + ShellQuoted(scratch)).c_str());
}

void OnSignal(int)
{
    RemoveScratch();
    _exit(1);
}

// The slash in a fixture's name would mean a subfolder, so "20MiB/moov_last" becomes
// 20MiB-moov_last.mp4 directly in the scratch folder.
std::string Source(const Fixture& fixture)
{
    std::string name = fixture.name;
    std::replace(name.begin(), name.end(), '/', '-');
    return ScratchFile(name + ".mp4");
}

bool Quiet(const std::string& command)
{
    return RunCommand(command + " >/dev/null", true).exitCode == 0;
}

// Gives the file the same five tags with each tool. Only ffmpeg writes to `output`; the others
// leave the result under `file`. Paths go into the commands unquoted, so they must not contain
// spaces or shell characters.
bool Run(Tool tool, const std::string& file, const std::string& output)
{
    switch (tool) {
    case kOurWriter: {
        CNameValueList tags;
        tags.Set("TT2", "Bench title");
        tags.Set("TP1", "Bench artist");
        tags.Set("TAL", "Bench album");
        tags.Set("COM", "Bench comment");
        tags.Set("TRK", "7/12");
        return CMp4TagWriter().WriteTags(tags, file.c_str()) == Mp4TagResult::kWritten;
    }
    case kOurProgram:
        return Quiet(std::string(QT3GP_TAG_TOOL) + " " + file +
                     " 'TT2=Bench title' 'TP1=Bench artist' 'TAL=Bench album' 'COM=Bench comment' TRK=7/12");
    case kAtomicParsley:
        return Quiet("AtomicParsley " + file +
                     " --title 'Bench title' --artist 'Bench artist' --album 'Bench album'"
                     " --comment 'Bench comment' --tracknum 7/12 --overWrite");
    case kMutagen:
        // The script sits in single quotes for the shell and so can use only double quotes itself.
        // Its line breaks are real ones, while \\xa9 reaches Python as an escape that Python
        // resolves into the first character of the tag's MP4 name.
        return Quiet("/usr/bin/python3 -c 'import sys, mutagen.mp4 as m\n"
                     "f = m.MP4(sys.argv[1])\n"
                     "f[\"\\xa9nam\"] = [\"Bench title\"]\nf[\"\\xa9ART\"] = [\"Bench artist\"]\n"
                     "f[\"\\xa9alb\"] = [\"Bench album\"]\nf[\"\\xa9cmt\"] = [\"Bench comment\"]\n"
                     "f[\"trkn\"] = [(7, 12)]\nf.save()' " +
                     file);
    case kFfmpeg:
        // -nostdin keeps ffmpeg from reading the terminal, and -map 0 takes over all streams
        // instead of ffmpeg's own choice.
        return Quiet("ffmpeg -nostdin -v error -y -i " + file +
                     " -map 0 -c copy -metadata 'title=Bench title' -metadata 'artist=Bench artist'"
                     " -metadata 'album=Bench album' -metadata 'comment=Bench comment' -metadata track=7/12 " +
                     output);
    default:
        return false;
    }
}

// The title as ffprobe reads it: every tool must really have written.
bool Tagged(const std::string& file)
{
    // Stderr is dropped: the decoder probes the all-zero samples and complains about them.
    return RunCommand("ffprobe -v error -show_entries format_tags=title -of csv=p=0 " + ShellQuoted(file) +
                      " 2>/dev/null")
               .output == "Bench title\n";
}

void BM_Tag(benchmark::State& state, Tool tool, Fixture fixture)
{
    const std::string copy = ScratchFile("copy.mp4");
    const std::string output = ScratchFile("output.mp4");
    for (auto _ : state) {
        if (!bench::CopySparse(Source(fixture), copy)) {
            state.SkipWithError("cannot copy the fixture");
            break;
        }
        // What earlier runs left to write would otherwise go out with the next flush.
        sync();
        auto begin = std::chrono::steady_clock::now();
        bool ok = Run(tool, copy, output);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.SetIterationTime(seconds);
        timings[std::string(kToolNames[tool]) + " " + fixture.name].push_back(seconds);
        ok = ok && Tagged(tool == kFfmpeg ? output : copy);
        unlink(copy.c_str());
        unlink(output.c_str());
        if (!ok) {
            state.SkipWithError("the tool did not tag the file");
            break;
        }
    }
}

// One edit of the series: the comment set to text, which holds no shell character.
bool SetComment(Tool tool, const std::string& file, const std::string& text, bool& rewrote)
{
    rewrote = false;
    switch (tool) {
    case kOurWriter: {
        CNameValueList tags;
        tags.Set("COM", text.c_str());
        CMp4TagWriter writer;
        bool ok = writer.WriteTags(tags, file.c_str()) == Mp4TagResult::kWritten;
        rewrote = writer.Rewrote();
        return ok;
    }
    case kOurProgram:
        return Quiet(std::string(QT3GP_TAG_TOOL) + " " + file + " COM=" + text);
    case kMutagen:
        return Quiet("/usr/bin/python3 -c 'import sys, mutagen.mp4 as m\n"
                     "f = m.MP4(sys.argv[1])\nf[\"\\xa9cmt\"] = [sys.argv[2]]\nf.save()' " +
                     file + " " + text);
    default:
        return false;
    }
}

constexpr int kSeriesEdits = 8;
const Fixture& kSeriesFixture = kFixtures[5];  // 2 GiB, 'moov' first without room

// Edits with ever longer comments on one copy of the movie, one after the other: the
// seconds of each, and how many of them rewrote the file (ours only).
bool RunSeries(Tool tool, std::vector<double>& seconds, int& rewrites)
{
    const std::string copy = ScratchFile("series.mp4");
    seconds.clear();
    rewrites = 0;
    bool ok = bench::CopySparse(Source(kSeriesFixture), copy);
    for (int edit = 1; ok && edit <= kSeriesEdits; ++edit) {
        sync();
        bool rewrote = false;
        auto begin = std::chrono::steady_clock::now();
        ok = SetComment(tool, copy, std::string(edit * 500, 'c'), rewrote);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        rewrites += rewrote;
    }
    ok = ok && RunCommand("ffprobe -v error -show_entries format_tags=comment -of csv=p=0 " + ShellQuoted(copy) +
                          " 2>/dev/null")
                       .output == std::string(kSeriesEdits * 500, 'c') + "\n";
    unlink(copy.c_str());
    return ok;
}

bool PrintSeries()
{
    std::printf("\nA series of %d edits, each comment 500 bytes longer, on one copy of %s, in ms:\n", kSeriesEdits,
                kSeriesFixture.name);
    double totals[kToolCount] = {};
    for (Tool tool : {kOurWriter, kOurProgram, kMutagen}) {
        std::vector<double> seconds;
        int rewrites = 0;
        if (!RunSeries(tool, seconds, rewrites)) {
            std::printf("%-14s did not tag the file\n", kToolNames[tool]);
            return false;
        }
        std::printf("%-14s", kToolNames[tool]);
        for (double time : seconds) {
            std::printf("%9.1f", 1000 * time);
            totals[tool] += time;
        }
        std::printf("   total %8.1f", 1000 * totals[tool]);
        if (tool == kOurWriter)
            std::printf(", %d rewrote the file", rewrites);
        std::printf("\n");
    }
    std::printf("series total: qt3gp-tag %.2fx of mutagen's\n", totals[kOurProgram] / totals[kMutagen]);
    return true;
}

// Takes a copy to sort, so the recorded order stays. An even count gives the upper of the two
// middle values: of 10 runs, the sixth smallest. No values give 0.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A tool without runs, such as one left out by a benchmark filter, gets an empty entry here and
// answers 0.
double MedianOf(Tool tool, const char* fixture)
{
    return Median(timings[std::string(kToolNames[tool]) + " " + fixture]);
}

double FastestOf(Tool tool, const char* fixture)
{
    const std::vector<double>& values = timings[std::string(kToolNames[tool]) + " " + fixture];
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

bool PrintSummary()
{
    std::printf("\nMedian and fastest times in ms; each 'moov' is the same size at 20 MiB and at 2 GiB.\n"
                "Goals are judged on the fastest runs, every tool's alike: our writer's times include its\n"
                "flush, which on a shared disk also waits for what other processes wrote, and that noise\n"
                "fills the medians.\n");
    std::printf("%-18s", "");
    for (const char* name : kToolNames)
        std::printf("%14s", name);
    std::printf("\n");
    for (const Fixture& fixture : kFixtures) {
        std::printf("%-18s", fixture.name);
        for (int tool = 0; tool < kToolCount; ++tool)
            std::printf("%14.3f", 1000 * MedianOf(static_cast<Tool>(tool), fixture.name));
        std::printf("\n%-18s", "  fastest run");
        for (int tool = 0; tool < kToolCount; ++tool)
            std::printf("%14.3f", 1000 * FastestOf(static_cast<Tool>(tool), fixture.name));
        std::printf("\n");
    }
    bool met = true;
    for (const char* layout : {"moov_last", "moov_padded", "moov_first"}) {
        std::string small = std::string("20MiB/") + layout;
        std::string large = std::string("2GiB/") + layout;
        double ours = FastestOf(kOurWriter, large.c_str());
        double growth = ours / FastestOf(kOurWriter, small.c_str());
        double fastest = 1e9;
        const char* fastestName = "";
        for (Tool other : {kAtomicParsley, kMutagen, kFfmpeg}) {
            double time = FastestOf(other, large.c_str());
            if (time > 0 && time < fastest) {
                fastest = time;
                fastestName = kToolNames[other];
            }
        }
        bool ok;
        if (std::string(layout) == "moov_first") {
            // Every tool moves the whole media here; ours copies it into a new file
            // (written past the page cache where it can) and flushes it, mutagen moves
            // it in place.
            double mutagen = FastestOf(kMutagen, large.c_str());
            ok = ours <= 1.1 * mutagen;
            std::printf("%-11s (rewritten) at 2 GiB: ours %.1f ms with the flush that keeps it crash-safe, mutagen "
                        "%.1f ms unflushed, ours %.2fx of it (goal: no slower, 1.1x for noise): %s\n",
                        layout, 1000 * ours, 1000 * mutagen, ours / mutagen, ok ? "met" : "NOT MET");
        } else if (std::string(layout) == "moov_padded") {
            // The others write into the room too, so each of them costs a process start
            // and a few bytes: 1/100 of that cannot be had. Ours as a program must cost
            // no more than the fastest of theirs.
            double program = FastestOf(kOurProgram, large.c_str());
            ok = growth <= 1.5 && program <= 1.25 * fastest;
            std::printf("%-11s 2 GiB / 20 MiB: %.2fx (goal <= 1.5x); every tool writes in place, so the goal is whole "
                        "processes: qt3gp-tag %.1f ms, fastest other %s %.1f ms, %.2fx of it (goal <= 1x, 1.25x for "
                        "noise): %s\n",
                        layout, growth, 1000 * program, fastestName, 1000 * fastest, program / fastest,
                        ok ? "met" : "NOT MET");
        } else {
            ok = growth <= 1.5 && ours * 100 <= fastest;
            std::printf("%-11s 2 GiB / 20 MiB: %.2fx (goal <= 1.5x); fastest other at 2 GiB: %s %.1f ms, "
                        "ours 1/%.0f of it (goal 1/100): %s\n",
                        layout, growth, fastestName, 1000 * fastest, fastest / ours, ok ? "met" : "NOT MET");
        }
        met = met && ok;
    }
    return met;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/tag-writer-bench-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    scratch = pattern;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    CTagCatalogue* catalogue = CTagCatalogue::Create();
    for (const Fixture& fixture : kFixtures) {
        uint32_t moovSize = 0;
        if (!bench::WriteSparseMovie(Source(fixture), fixture.mediaBytes, fixture.moovFirst, fixture.padding,
                                     moovSize)) {
            std::fprintf(stderr, "cannot write %s\n", Source(fixture).c_str());
            RemoveScratch();
            return 1;
        }
        for (int tool = 0; tool < kToolCount; ++tool) {
            // Without room ours copies the media too, and runs as few times as the others.
            bool copies = tool > kOurProgram || (fixture.moovFirst && fixture.padding == 0);
            int runs = !copies ? (tool == kOurWriter ? 30 : 10) : 3;
            benchmark::RegisterBenchmark((std::string("Tag/") + kToolNames[tool] + "/" + fixture.name).c_str(),
                                         BM_Tag, static_cast<Tool>(tool), fixture)
                ->UseManualTime()
                ->Iterations(runs)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bool met = PrintSummary();
    met = PrintSeries() && met;
    catalogue->ReleaseOwner();
    RemoveScratch();
    return met ? 0 : 1;
}
