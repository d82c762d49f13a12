#pragma once
// Figures of a piece of work that the machine's load barely moves, unlike wall time: the minor
// page faults it took, the CPU time of the calling thread and, where the kernel lets a program
// count its own thread (perf_event_paranoid up to 2), the instructions it ran in user space.
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>

namespace benchsteady {

struct Sample {
    double faults = 0;
    double cpuMs = 0;
    double instructions = 0;  // 0 when they cannot be counted
};

class ThreadCounters {
  public:
    ThreadCounters() {
        perf_event_attr attr;
        std::memset(&attr, 0, sizeof(attr));
        attr.size = sizeof(attr);
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.disabled = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
        if (fd_ >= 0) ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
    }
    ~ThreadCounters() {
        if (fd_ >= 0) close(fd_);
    }
    ThreadCounters(const ThreadCounters&) = delete;
    ThreadCounters& operator=(const ThreadCounters&) = delete;

    bool countsInstructions() const { return fd_ >= 0; }

    // The totals so far; a piece of work's figures are the difference of two.
    Sample now() const {
        Sample s;
        rusage usage;
        if (getrusage(RUSAGE_THREAD, &usage) == 0) s.faults = double(usage.ru_minflt);
        timespec cpu;
        if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) == 0)
            s.cpuMs = double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6;
        uint64_t count = 0;
        if (fd_ >= 0 && read(fd_, &count, sizeof(count)) == ssize_t(sizeof(count)))
            s.instructions = double(count);
        return s;
    }

  private:
    int fd_ = -1;
};

inline Sample operator-(const Sample& a, const Sample& b) {
    return {a.faults - b.faults, a.cpuMs - b.cpuMs, a.instructions - b.instructions};
}

inline Sample& operator+=(Sample& a, const Sample& b) {
    a.faults += b.faults;
    a.cpuMs += b.cpuMs;
    a.instructions += b.instructions;
    return a;
}

}  // namespace benchsteady
