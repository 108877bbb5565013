#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <sys/resource.h>

namespace forgekit {

/// A process's limit of open descriptors (RLIMIT_NOFILE).
struct DescriptorLimits {
    std::uint64_t soft = 0;
    std::uint64_t hard = 0;
};

/// What `raiseDescriptorLimit` did.
struct DescriptorLimitRaise {
    /// The limits before.
    DescriptorLimits before;
    /// The soft limit now (the hard one, unless the raise failed).
    std::uint64_t soft = 0;
    /// Why the soft limit could not be raised; 0 when it was, or was at the hard limit already.
    int error = 0;
};

/// Raises this process's soft limit of open descriptors to its hard limit; called once, at start. A program
/// that holds a descriptor for every process it tracks (a pidfd) needs more than the usual 1024. The
/// children that `Process` starts get the soft limit as it was before, the limit they would have had: a
/// program that closes every descriptor up to its limit, or keeps a table that size, would pay for the
/// raise. None when the limits cannot be read.
std::optional<DescriptorLimitRaise> raiseDescriptorLimit();

/// Logs what `raiseDescriptorLimit` did: a raise as information, a failure as an error.
void logDescriptorLimitRaise(const std::optional<DescriptorLimitRaise>& raise);

/// The limit children get when it differs from this process's own (after `raiseDescriptorLimit`); none
/// while they get this process's.
std::optional<rlimit> childDescriptorLimit();

/// Gives this process back the soft limit it had before `raiseDescriptorLimit`, as before it runs another
/// program in its place (a relaunch after a crash), which would otherwise take the raised limit for the
/// usual one. Safe in a signal handler.
void restoreDescriptorLimit();

/// This process's soft limit of open descriptors now.
std::uint64_t descriptorLimit();

/// The message for the C error number `errorNumber` (see `strerrorText`); for "Too many open files" with
/// what it means here: "Too many open files (24): <program> has reached its limit of <n> open files".
QString errorTextWithDescriptorLimit(int errorNumber);

} // namespace forgekit
