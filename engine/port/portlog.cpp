/*
 * Defines the port layer's logging category, filtered by the name embervox.port.
 */
#include "engine/port/portlog.h"

Q_LOGGING_CATEGORY(lcPort, "embervox.port")
