// The logger's static objects, in their fixed order: created before the
// main routine in this order, destroyed after it in the opposite order. They
// share one translation unit so that the order is the order of definition.
#include "logging/logger_win.h"

const LogSource loggerSource(L"LOGGER");

const std::vector<std::wstring> logLevelNames = {L"trace", L"debug", L"info", L"notice",
                                                 L"warning", L"error", L"fatal"};

Logger theLogger;

const LogSource registrarSource(L"Enlist");
