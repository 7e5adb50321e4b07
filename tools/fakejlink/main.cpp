// A stand-in for the J-Link commander: reads the command file the J-Link controller writes, emulates
// the commands it uses against a flash file, prints what the commander prints, and plays faults on
// request. Settings and faults: README.md beside this file.
#include "fakecommander.h"
#include "fakeconfig.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // The helper that a "hang-child" run leaves behind in its process group, holding its output open.
    if (argc == 3 && std::strcmp(argv[1], "--hang-helper") == 0) {
        QThread::msleep(static_cast<unsigned long>(QByteArray(argv[2]).toUInt()));
        return 0;
    }
    QCoreApplication app(argc, argv);
    fakejlink::Config config;
    fakejlink::Invocation invocation;
    QString error;
    if (!fakejlink::LoadConfig(QCoreApplication::applicationDirPath(), config, error) ||
        !fakejlink::ParseInvocation(QCoreApplication::arguments().mid(1), invocation, error)) {
        std::fprintf(stdout, "Error: %s\r\n", error.toLocal8Bit().constData());
        return 2;
    }
    return fakejlink::FakeCommander(config, invocation).Run();
}
