# Precompiled headers. Most of a compile here is spent reading Qt's and GoogleTest's headers again for
# every source file; with clang a shared precompiled header removes most of that. Two headers are made
# once each: one for the product libraries, one (a superset) for the test programs, and every other
# target reuses them. They are off where ccache already shares compiled objects between work trees
# (ccache cannot reuse objects built against a precompiled header without extra settings), and with
# gcc, whose precompiled headers of these libraries are larger than the parsing they save.

set(EMBERVOX_PCH_PRODUCT_HEADERS
  <algorithm> <atomic> <cstdint> <cstring> <functional> <memory> <mutex> <vector>
  <QByteArray> <QCoreApplication> <QDebug> <QDir> <QFile> <QFileInfo> <QList> <QMap> <QMutex>
  <QMutexLocker> <QObject> <QPointer> <QSettings> <QString> <QStringList> <QThread> <QTimer>
  <QVector> <QWidget>)
set(EMBERVOX_PCH_TEST_HEADERS
  ${EMBERVOX_PCH_PRODUCT_HEADERS}
  <gtest/gtest.h> <QElapsedTimer> <QProcess> <QPushButton> <QSignalSpy> <QTemporaryDir> <QTest>)

# embervox_product_pch(<target>): the first library that asks makes the product header, the others
# reuse it.
function(embervox_product_pch target)
  if(NOT EMBERVOX_PCH)
    return()
  endif()
  get_property(owner GLOBAL PROPERTY EMBERVOX_PCH_PRODUCT_OWNER)
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${EMBERVOX_PCH_PRODUCT_HEADERS})
    set_property(GLOBAL PROPERTY EMBERVOX_PCH_PRODUCT_OWNER ${target})
  endif()
endfunction()
