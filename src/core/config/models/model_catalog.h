#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// How a connection is signed in outside the app: not at all, in a browser, or with a prepared token.
enum class SignInMode { None, Browser, SetupToken };

// One way of connecting to a model service.
struct AuthChoiceDef
{
    QString id;
    QString label;
    QString hint;
    QString mode; // "api_key", "browser_auth", "setup_token", "custom_endpoint", "local_runtime"
    QString envVar;
    bool requiresApiKey = false;
    bool apiKeyOptional = false;
    bool requiresBaseUrl = false;
    QString loginProviderId;
    QString interactiveFlow; // "models-auth-login", "anthropic-setup-token", "github-copilot-login" or ""
    // A service reached as an OpenAI-compatible endpoint at a known address: the address a model of this
    // choice uses when it names none of its own ("" for the runtime's built-in providers).
    QString knownBaseUrl;

    // `mode` is the text stored in model.json; this is what it means for the editor.
    SignInMode signInMode() const
    {
        if (mode == QLatin1String("browser_auth"))
            return SignInMode::Browser;
        if (mode == QLatin1String("setup_token"))
            return SignInMode::SetupToken;
        return SignInMode::None;
    }
    bool isInteractive() const { return signInMode() != SignInMode::None; }
};

// One model service (an OpenClaw provider).
struct ProviderDef
{
    QString id;
    QString label;
    QList<AuthChoiceDef> authChoices;
};

// The built-in catalogue of model services; pure data.
class ModelCatalog
{
public:
    static const QList<ProviderDef> &providers();
    // The provider with exactly this id, or the first provider ("vllm").
    static const ProviderDef &providerById(const QString &providerId);
    // That provider's choice with exactly this id; its first choice for a blank or unknown id.
    static const AuthChoiceDef &authChoiceById(const QString &providerId, const QString &authChoiceId);
    static QStringList suggestedModels(const QString &providerId, const QString &authChoiceId);
    static QStringList suggestedModelsForKey(const QString &key);
};
