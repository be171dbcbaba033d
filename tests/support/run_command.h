// Runs a program with arguments and collects its exit status, standard output and standard error;
// scratch directories and sample images for the tests of the tools.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct CommandResult {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Starts the program with no terminal, reading 'input' on its standard input; its output goes
// through files in 'scratch', which must exist. Its process id, for FinishCommand.
inline pid_t StartCommand(const std::vector<std::string>& command, const std::string& scratch,
                          const std::string& input = "")
{
    std::string outPath = scratch + "/.stdout", errPath = scratch + "/.stderr", inPath = scratch + "/.stdin";
    WriteWholeFile(inPath, input);
    pid_t child = fork();
    if (child == 0) {
        int in = open(inPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> args;
        for (const std::string& a : command) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return child;
}

// Waits for the program StartCommand started in 'scratch' and collects what it wrote. With a limit,
// a program still running after that many seconds is killed (its exit code stays -1).
inline CommandResult FinishCommand(pid_t child, const std::string& scratch, int limitSeconds = -1)
{
    CommandResult result;
    int status = 0;
    pid_t ended = -1;
    if (limitSeconds < 0) {
        ended = child > 0 ? waitpid(child, &status, 0) : -1;
    } else {
        for (int round = 0; child > 0 && round < limitSeconds * 50 && (ended = waitpid(child, &status, WNOHANG)) == 0;
             ++round) {
            usleep(20000);
        }
        if (ended == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
    }
    if (ended == child && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    std::string outPath = scratch + "/.stdout", errPath = scratch + "/.stderr", inPath = scratch + "/.stdin";
    result.out = ReadWholeFile(outPath);
    result.err = ReadWholeFile(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    std::filesystem::remove(inPath);
    return result;
}

inline CommandResult RunCommand(const std::vector<std::string>& command, const std::string& scratch,
                                const std::string& input = "")
{
    return FinishCommand(StartCommand(command, scratch, input), scratch);
}

// A fresh directory under /tmp, removed with everything in it when the value goes.
struct ScratchDirectory {
    std::string path;
    ScratchDirectory()
    {
        char pattern[] = "/tmp/teloq-test-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~ScratchDirectory() { std::filesystem::remove_all(path); }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Writes an image with teloq-sample-image (its options as given) into the directory; its path.
inline std::string MakeSampleImage(const ScratchDirectory& dir, const std::string& name,
                                   const std::vector<std::string>& options = {})
{
    std::vector<std::string> command{TELOQ_SAMPLE_IMAGE, "--output", dir / name};
    command.insert(command.end(), options.begin(), options.end());
    CommandResult made = RunCommand(command, dir.path);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return dir / name;
}
