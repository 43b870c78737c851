// --render: every module given to a WAV file of its own, NAME.wav beside the
// module or in --output-dir, by the renderer of --wav (render.cpp). A folder
// given stands for the modules in it (.xm and .mod files). The files render
// in worker processes, as many at once as the machine has processors online:
// each process has a player of its own, and a file's failure stays that
// file's.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "modplay.h"

namespace {

struct Job {
  std::string module;  // the module's path
  std::string wav;     // where its render goes
};

bool IsFolder(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool HasModuleExtension(const char* name) {
  const size_t length = std::strlen(name);
  return (length > 3 && strcasecmp(name + length - 3, ".xm") == 0) ||
         (length > 4 && strcasecmp(name + length - 4, ".mod") == 0);
}

// The modules (.xm, .mod) directly inside `folder`, in name order.
std::vector<std::string> ModulesInFolder(const std::string& folder) {
  std::vector<std::string> modules;
  if (DIR* listing = opendir(folder.c_str())) {
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    while (const dirent* entry = readdir(listing)) {
      if (HasModuleExtension(entry->d_name) && !IsFolder(prefix + entry->d_name)) modules.push_back(prefix + entry->d_name);
    }
    closedir(listing);
  }
  std::sort(modules.begin(), modules.end());
  return modules;
}

// "music/song.xm" -> "music/song.wav", or "DIR/song.wav" with --output-dir.
std::string WavPath(const std::string& module, const char* outputDir) {
  const size_t slash = module.rfind('/');
  std::string name = slash == std::string::npos ? module : module.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  std::string folder = slash == std::string::npos ? "" : module.substr(0, slash + 1);
  if (outputDir) folder = std::string(outputDir) + (*outputDir && outputDir[std::strlen(outputDir) - 1] == '/' ? "" : "/");
  return folder + name + ".wav";
}

// The jobs for the files and folders given; false after the complaint when
// the command line cannot be rendered so: standard input, a folder without
// XM or MOD files, two modules meeting in one WAV file, or a module's own path.
bool PlanJobs(const Options& options, std::vector<Job>* jobs) {
  for (const char* given : options.files) {
    if (!std::strcmp(given, "-")) {
      std::fprintf(stderr, "modplay: --render takes files, not standard input\nmodplay --help lists the options.\n");
      return false;
    }
    if (!IsFolder(given)) {
      jobs->push_back({given, WavPath(given, options.outputDir)});
      continue;
    }
    const std::vector<std::string> modules = ModulesInFolder(given);
    if (modules.empty()) std::fprintf(stderr, "modplay: %s: no .xm or .mod files in this folder\n", given);
    for (const std::string& module : modules) jobs->push_back({module, WavPath(module, options.outputDir)});
  }
  for (size_t i = 0; i < jobs->size(); ++i) {
    for (size_t j = 0; j < jobs->size(); ++j) {
      const Job &one = (*jobs)[i], &other = (*jobs)[j];
      if (one.wav == other.module) {
        std::fprintf(stderr, "modplay: %s: its WAV file would replace %s\n", one.module.c_str(), other.module.c_str());
      } else if (i < j && one.wav == other.wav) {
        std::fprintf(stderr, "modplay: %s and %s would both render to %s\n", one.module.c_str(), other.module.c_str(),
                     one.wav.c_str());
      } else {
        continue;
      }
      return false;
    }
  }
  return !jobs->empty();
}

int RenderJob(Options options, const Job& job) {
  ModuleImage image;
  if (!ReadModuleFile(job.module.c_str(), &image)) return EXIT_FILE;
  options.file = job.module.c_str();
  options.wavPath = job.wav.c_str();
  return RunRender(options, image);
}

int ExitStatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  return SIGNAL_EXIT_BASE + (WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0);
}

bool MakeOutputFolder(const char* folder) {
  if (!folder || mkdir(folder, 0777) == 0 || (errno == EEXIST && IsFolder(folder))) return true;
  std::fprintf(stderr, "modplay: %s: cannot make this folder (%s)\n", folder, std::strerror(errno));
  return false;
}

}  // namespace

int RunRenderFiles(const Options& options) {
  std::vector<Job> jobs;
  if (!PlanJobs(options, &jobs)) return EXIT_USAGE;
  if (!MakeOutputFolder(options.outputDir)) return EXIT_FILE;
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  const size_t workers = std::min(jobs.size(), size_t(processors > 0 ? processors : 1));
  std::vector<pid_t> workerOf(jobs.size(), 0);
  std::vector<int> statuses(jobs.size(), EXIT_DONE);
  size_t started = 0, running = 0;
  std::fflush(nullptr);  // nothing buffered is written twice by a worker
  while (started < jobs.size() || running > 0) {
    for (; running < workers && started < jobs.size(); ++started) {
      const pid_t worker = fork();
      if (worker == 0) _exit(RenderJob(options, jobs[started]));
      if (worker < 0) {
        statuses[started] = RenderJob(options, jobs[started]);  // no process to spare: this one renders
        continue;
      }
      workerOf[started] = worker;
      ++running;
    }
    if (running == 0) continue;
    int waitStatus = 0;
    const pid_t ended = waitpid(-1, &waitStatus, 0);
    if (ended < 0) {
      if (errno == EINTR) continue;
      break;  // no workers left to wait for
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
      if (workerOf[i] == ended) statuses[i] = ExitStatusOf(waitStatus);
    }
    --running;
  }
  int status = EXIT_DONE;
  for (const int result : statuses) status = result != EXIT_DONE ? result : status;
  return status;
}
