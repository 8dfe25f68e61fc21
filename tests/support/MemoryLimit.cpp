#include "support/MemoryLimit.h"

#include <sys/resource.h>

#include <QFile>

namespace memlimit {

bool UnderSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

qint64 AddressSpace() {
    // The first field of statm is the size of the address space in pages.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    return statm.readLine().split(' ').value(0).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

void LimitGrowth(qint64 bytes) {
    if (UnderSanitizer()) {
        return;
    }
    const rlim_t limit = static_cast<rlim_t>(AddressSpace() + bytes);
    const rlimit r{limit, limit};
    ::setrlimit(RLIMIT_AS, &r);
}

}  // namespace memlimit
