/*
 * Result, interrupt and tag strings shared by name; the unnamed namespace gives each source file
 * that includes them its own copies.
 */
#pragma once
#include <QString>

namespace {
const QString RESULT_SUCCESS = QStringLiteral("SUCCESS");
const QString RESULT_FAIL = QStringLiteral("FAIL");
const QString INTERRUPT_HASH = QStringLiteral("interrupt #");
const QString INTERRUPT_DOLLAR = QStringLiteral("interrupt $");
const QString INTERRUPT = QStringLiteral("interrupt");
const QString NEW_TAG = QStringLiteral("new");
}  // namespace
