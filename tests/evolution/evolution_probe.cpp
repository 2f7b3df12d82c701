// Asks the data server for the calendar's revision once, under whatever bus the environment
// names, and prints the answer and how long it took: the tests run it where no bus or a bus that
// never answers is all there is, which a process that already reached a bus cannot see again.

#include "platform/evolution/evolutiondataserver.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    const int deadline = argc > 1 ? std::atoi(argv[1]) : 3000;
    QElapsedTimer timer;
    timer.start();
    sonavell::EvolutionDataServer server{std::chrono::milliseconds(deadline)};
    const auto revision = server.revision(sonavell::ServerSource::Calendar);
    const QByteArray text =
        revision ? "revision " + *revision : "failed " + revision.error().toUtf8();
    std::printf("%lld\n%s\n", static_cast<long long>(timer.elapsed()), text.constData());
    std::fflush(stdout);
    return revision ? 0 : 1;
}
