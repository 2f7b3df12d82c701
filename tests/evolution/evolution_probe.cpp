// Asks which of Evolution's folders exist, as the first start does, under whatever bus the
// environment names, and prints the answer and how long it took: the tests run it where no bus or a
// bus that never answers is all there is, which a process that already reached a bus cannot see
// again.

#include "platform/evolution/evolutiondataserver.h"
#include "platform/evolution/evolutionstore.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    const int deadline = argc > 1 ? std::atoi(argv[1]) : 3000;
    QElapsedTimer timer;
    timer.start();
    sonavell::EvolutionDataServer server{std::chrono::milliseconds(deadline)};
    const auto present = sonavell::EvolutionFoldersPresent(sonavell::CurrentUserFolders(), server);
    const QByteArray text = present ? "present " + QByteArray::number(present->size())
                                    : "failed " + present.error().toUtf8();
    std::printf("%lld\n%s\n", static_cast<long long>(timer.elapsed()), text.constData());
    std::fflush(stdout);
    return present ? 0 : 1;
}
