#pragma once

class AgentChatService;
class ModelAuthService;
class ModelCenterController;
class ModelCheckService;

// What a page may use of the AI models: the registry and its editor, sign-ins, the model checks and 试一试.
// The scope implements it.
class ModelsHandle
{
public:
    virtual ModelAuthService &modelAuthServiceProvider() = 0;
    virtual ModelCenterController &modelCenterControllerProvider() = 0;
    // Checks of registered models through the runtime, and their last results.
    virtual ModelCheckService &modelCheckServiceProvider() = 0;
    // 试一试: messages to the running agent.
    virtual AgentChatService &agentChatServiceProvider() = 0;

protected:
    ~ModelsHandle() = default;
};
