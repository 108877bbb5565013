// Reads update feeds at the fetcher's size limit (1 MiB) shaped the way a hostile or broken server could
// shape them, and prints how long each read takes and what it gives.
// Run by hand: FeedParseBench [rounds]

#include "Vandrel/UpdateFeed.h"

#include <QByteArray>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

using namespace vandrel;
using Clock = std::chrono::steady_clock;

namespace {

// The size every built feed keeps to, the fetcher's 1 MiB.
constexpr int limit = 1024 * 1024;

// Appends whole copies of `piece` while head, one more piece and tail still fit in `limit`, then
// adds the tail; e.g. "deep nesting": head 9 bytes, piece 3, tail 0 gives 9 + 3k ≤ 1048576, so k =
// 349522 and 1048575 bytes.
QByteArray fill(QByteArray head, const QByteArray& piece, const QByteArray& tail) {
    while (head.size() + piece.size() + tail.size() <= limit)
        head += piece;
    return head + tail;
}

} // namespace

int main(int argc, char** argv) {
    // With 0 or a non-number, atoi gives 0: no round runs, best stays 1e9 and the outcome stays
    // empty.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    const std::vector<std::pair<const char*, QByteArray>> feeds{
        {"many releases",
         fill("<updates>", "<release version=\"1.2.3\"><notes>n</notes></release>", "</updates>")},
        {"deep nesting", fill("<updates>", "<x>", "")},
        {"long notes",
         fill("<updates><release version=\"2\"><notes>", "a &amp; b ", "</notes></release></updates>")},
        {"entity bomb", fill("<!DOCTYPE updates [<!ENTITY a \"aaaaaaaaaa\">", "<!ENTITY b \"&a;&a;&a;&a;\">",
                             "]><updates>&b;</updates>")},
        {"many attributes", fill("<updates><release version=\"1\"", " a=\"b\"", "/></updates>")},
    };
    for (const auto& [name, feed] : feeds) {
        double best = 1e9;
        QString outcome;
        // Best keeps the fastest of the rounds; outcome keeps the last round's result.
        for (int round = 0; round < rounds; ++round) {
            const auto start = Clock::now();
            const auto result = parseUpdateFeed(feed);
            best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            // The result holds either an UpdateItem, whose version is shown, or an
            // UpdateCheckError, whose message is shown.
            outcome = std::holds_alternative<UpdateItem>(result)
                          ? QStringLiteral("release ") + std::get<UpdateItem>(result).version.toString()
                          : std::get<UpdateCheckError>(result).message;
        }
        // The outcome is cut to 70 characters so that each feed prints on one line.
        std::printf("%-16s %8lld bytes  best %7.2f ms  %s\n", name, static_cast<long long>(feed.size()), best,
                    qPrintable(outcome.left(70)));
    }
    return 0;
}
