// startup_bench PROGRAM [--runs N] [--cold] [--yardstick PLAIN] FOLDER...:
// starts the whole
// program (PROGRAM FOLDER, as a user does) on each folder in turn, N rounds
// (default 5), with QUILLMERE_TRACE_START=browse,quit: the program opens
// Browsepeople as soon as its frame is open, as the menu does, and ends once
// the browse has painted rows and the key check of the first open has ended.
// For each run it prints, from the moment the program was started:
//   - the frame's first paint and the browse's first painted rows,
//   - the browse's open alone (from the choice to its first painted rows),
//   - the longest gap of the window thread's event loop while the key check
//     ran, after the first rows (a 5 ms timer inside the program),
//   - the peak resident size of the process (the kernel's, at its end),
// then the medians per folder. The folders take turns in every round (A B
// A B), so that each figure has its yardstick beside it on a busy machine.
// With --yardstick, each run of the program has beside it a run of PLAIN
// (startup_yardstick: a bare Qt window with the same file's first page) on
// the same folder, the least a Qt program takes to show those rows.
// With --cold the pages of FOLDER/PEOPLE.sqlite (and its log) are dropped
// from the system's file cache before every run (posix_fadvise), as after
// a reboot; only do that on a copy that no one else is reading.
// The program's own display settings apply (DISPLAY, or QT_QPA_PLATFORM).
//
// startup_bench PROGRAM --keys [--runs N] FOLDER: the same start on an X
// display (DISPLAY, with a window manager that gives the new window the
// focus), then, as soon as the browse shows its rows, keystrokes typed
// through xdotool while the key check runs (moves, pages, the step locator,
// the last-name tab and its filter locator), and the same keystrokes again
// once the check has ended, as the yardstick; then Ctrl+Q. It prints the
// longest gap of the window thread's event loop in each of the two periods
// and how many gaps were over 50 ms.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

long long monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1'000'000'000 + t.tv_nsec;
}

// The keystrokes of --keys: about 5 s at 150 ms a key.
const char *const KeySequence[] = {
    "Down", "Down", "Down", "Next", "Next", "Next", "End", "Home", "Next", "Next", "Prior", "5", "0", "0",
    "BackSpace", "Home", "ctrl+Next", "z", "q", "BackSpace", "BackSpace", "b", "r", "BackSpace", "BackSpace",
    "Next", "Next", "End", "Prior", "Home", "ctrl+Prior", "Down", "Next"};
constexpr int KeyDelayMs = 150;

// Starts xdotool typing the sequence `times` times, then Ctrl+Q when asked.
pid_t startKeys(int times, bool quitAfter)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    std::vector<std::string> args = {"xdotool", "key", "--delay", std::to_string(KeyDelayMs)};
    for (int i = 0; i < times; ++i)
        for (const char *key : KeySequence)
            args.emplace_back(key);
    if (quitAfter) {
        for (const char *a : {"sleep", "0.5", "key", "ctrl+q"})
            args.emplace_back(a);
    }
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("xdotool", argv.data());
    std::perror("exec xdotool");
    _exit(127);
}

struct Run {
    std::map<std::string, double> at;   // ms since the program was started
    std::string summary;                 // the key check's line
    std::string afterCheck;              // --keys: the line at the end
    std::vector<std::string> longGaps;   // each gap over 50 ms, with the key before it
    bool keysEndedInCheck = false;       // --keys: all typed before the check ended
    double longestGap = -1;
    double peakMb = 0;
    int status = -1;
};

void dropFromCache(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

Run runOnce(const std::string &program, const std::string &folder, bool keys)
{
    Run run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const long long started = monotonicNs();
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        setenv("QUILLMERE_TRACE_START", keys ? "browse" : "browse,quit", 1);
        execl(program.c_str(), program.c_str(), folder.c_str(), static_cast<char *>(nullptr));
        std::perror("exec");
        _exit(127);
    }
    close(pipeFds[1]);
    FILE *output = fdopen(pipeFds[0], "r");
    char line[4096];
    const char *prefix = "quillmere-trace: ";
    pid_t typing = -1;
    while (std::fgets(line, sizeof line, output)) {
        if (std::strncmp(line, prefix, std::strlen(prefix)) != 0)
            continue;
        std::string text(line + std::strlen(prefix));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (keys && text.rfind("rows painted", 0) == 0)
            typing = startKeys(2, false);
        if (text.rfind("gap of", 0) == 0)
            run.longGaps.push_back(text.substr(0, text.rfind(' ', text.rfind(' ') - 1)) +
                                   (run.summary.empty() ? ", while the check ran" : ", after the check"));
        if (text.rfind("after the key check", 0) == 0) {
            run.afterCheck = text;
            continue;
        }
        if (text.rfind("key check", 0) == 0 && text.find("longest") != std::string::npos) {
            if (keys) {
                // Still typing when the check ended: the keys were not all
                // typed while it ran.
                int status = 0;
                run.keysEndedInCheck = typing > 0 && waitpid(typing, &status, WNOHANG) == typing;
                if (!run.keysEndedInCheck && typing > 0)
                    waitpid(typing, &status, 0);
                typing = startKeys(2, true);
            }
            run.summary = text;
            const std::string key = "since the first rows while it ran: ";
            if (const auto at = text.find(key); at != std::string::npos)
                run.longestGap = std::atof(text.c_str() + at + key.size());
            continue;
        }
        // "<what> <monotonic ns> <ms since main>"
        const auto last = text.rfind(' ');
        const auto ns = last == std::string::npos ? last : text.rfind(' ', last - 1);
        if (ns == std::string::npos)
            continue;
        const long long when = std::atoll(text.c_str() + ns + 1);
        run.at[text.substr(0, ns)] = double(when - started) / 1e6;
    }
    std::fclose(output);
    if (typing > 0)
        waitpid(typing, nullptr, 0);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakMb = double(usage.ru_maxrss) / 1024.0;
    return run;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double value(const Run &r, const char *what)
{
    const auto it = r.at.find(what);
    return it == r.at.end() ? -1 : it->second;
}

} // namespace

int main(int argc, char **argv)
{
    std::string program;
    std::string yardstick;
    std::vector<std::string> folders;
    int runs = 5;
    bool cold = false;
    bool keys = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--cold")
            cold = true;
        else if (a == "--keys")
            keys = true;
        else if (a == "--yardstick" && i + 1 < argc)
            yardstick = argv[++i];
        else if (program.empty())
            program = a;
        else
            folders.push_back(a);
    }
    if (program.empty() || folders.empty()) {
        std::fprintf(stderr, "usage: startup_bench PROGRAM [--runs N] [--cold] [--keys] FOLDER...\n");
        return 2;
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) < 0)
        load[0] = -1;
    std::printf("program start to the browse's first rows, %d rounds, %s file cache, load average %.1f\n", runs,
                cold ? "cold (the people file's pages dropped before each run)" : "warm", load[0]);
    std::printf("%-28s %5s %9s %9s %9s %9s %9s %9s %8s\n", "folder", "run", "main ms", "app ms", "frame ms",
                "rows ms", "open ms", "gap ms", "peak MB");
    // What runs in each round, in turn: the program on each folder, each
    // followed by its yardstick.
    struct Target {
        std::string program, folder, label;
    };
    std::vector<Target> targets;
    for (const std::string &folder : folders) {
        targets.push_back({program, folder, folder});
        if (!yardstick.empty() && !keys)
            targets.push_back({yardstick, folder, "plain Qt, " + folder});
    }
    std::map<std::string, std::vector<Run>> all;
    for (int round = 0; round < runs; ++round) {
        for (const Target &target : targets) {
            const std::string &folder = target.folder;
            if (cold) {
                dropFromCache(folder + "/PEOPLE.sqlite");
                dropFromCache(folder + "/PEOPLE.sqlite-wal");
            }
            const Run r = runOnce(target.program, folder, keys);
            const double open = value(r, "rows painted") - value(r, "browse chosen");
            std::printf("%-28s %5d %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %8.1f%s\n", target.label.c_str(),
                        round + 1, value(r, "main"), value(r, "application"), value(r, "frame painted"), value(r, "rows painted"), open,
                        r.longestGap, r.peakMb, r.status == 0 ? "" : "  (exit status not 0)");
            if (keys)
                std::printf("    keystrokes while the check ran (%s): %s\n    the same keystrokes after it: %s\n",
                            r.keysEndedInCheck ? "all typed before it ended" : "it ended before the last ones",
                            r.summary.c_str(), r.afterCheck.c_str());
            for (const std::string &gap : r.longGaps)
                std::printf("    %s\n", gap.c_str());
            std::fflush(stdout);
            all[target.label].push_back(r);
        }
    }
    std::printf("medians (the program's start to: main(), the application object, the frame's first paint, "
                "the browse's first rows; the browse's open alone; the longest event-loop gap while "
                "the key check ran; peak resident size):\n");
    for (const Target &target : targets) {
        const std::string &folder = target.label;
        std::vector<double> mainAt, app, frame, rows, open, gap, peak;
        for (const Run &r : all[folder]) {
            mainAt.push_back(value(r, "main"));
            app.push_back(value(r, "application"));
            frame.push_back(value(r, "frame painted"));
            rows.push_back(value(r, "rows painted"));
            open.push_back(value(r, "rows painted") - value(r, "browse chosen"));
            gap.push_back(r.longestGap);
            peak.push_back(r.peakMb);
        }
        std::printf("%-28s %5s %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %8.1f   (slowest first rows %.1f ms, gap %.1f ms)\n",
                    folder.c_str(), "med", median(mainAt), median(app), median(frame), median(rows), median(open), median(gap),
                    median(peak), *std::max_element(rows.begin(), rows.end()),
                    *std::max_element(gap.begin(), gap.end()));
    }
    return 0;
}
