#include "app/engine/StartupItemType.h"

namespace dawnbox {

QString displayName(StartupItemType type) {
    switch (type) {
    case StartupItemType::app:
        return QStringLiteral("App");
    case StartupItemType::script:
        return QStringLiteral("Script");
    case StartupItemType::binary:
        return QStringLiteral("Binary");
    case StartupItemType::other:
        return QStringLiteral("Other");
    case StartupItemType::link:
        return QStringLiteral("Link");
    case StartupItemType::shortcut:
        return QStringLiteral("Shortcut");
    }
    return {};
}

QString caseName(StartupItemType type) {
    switch (type) {
    case StartupItemType::app:
        return QStringLiteral("app");
    case StartupItemType::script:
        return QStringLiteral("script");
    case StartupItemType::binary:
        return QStringLiteral("binary");
    case StartupItemType::other:
        return QStringLiteral("other");
    case StartupItemType::link:
        return QStringLiteral("link");
    case StartupItemType::shortcut:
        return QStringLiteral("shortcut");
    }
    return {};
}

QString displayName(ExecutionStatus status) {
    switch (status) {
    case ExecutionStatus::notStarted:
        return QStringLiteral("Not started");
    case ExecutionStatus::running:
        return QStringLiteral("Running");
    case ExecutionStatus::succeeded:
        return QStringLiteral("Succeeded");
    case ExecutionStatus::terminated:
        return QStringLiteral("Terminated");
    case ExecutionStatus::failed:
        return QStringLiteral("Failed");
    }
    return {};
}

QString caseName(ExecutionStatus status) {
    switch (status) {
    case ExecutionStatus::notStarted:
        return QStringLiteral("notStarted");
    case ExecutionStatus::running:
        return QStringLiteral("running");
    case ExecutionStatus::succeeded:
        return QStringLiteral("succeeded");
    case ExecutionStatus::terminated:
        return QStringLiteral("terminated");
    case ExecutionStatus::failed:
        return QStringLiteral("failed");
    }
    return {};
}

} // namespace dawnbox
