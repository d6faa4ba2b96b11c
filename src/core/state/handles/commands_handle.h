#pragma once

#include "core/commands/quick_command_service.h"
#include "core/common/async_state.h"

// What a page may use of the quick commands: the list and the service that opens their consoles. The scope
// implements it.
class CommandsHandle
{
public:
    virtual QuickCommandService &quickCommandServiceProvider() = 0;
    virtual AsyncState<QList<QuickCommand>> &quickCommandsProvider() = 0;

protected:
    ~CommandsHandle() = default;
};
