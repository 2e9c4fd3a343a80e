// The keychain port over the Secret Service (libsecret): one item per service
// and account, marked with our own schema so that other programs' items never
// match. Quiet reads search without unlocking and report a locked item as
// interactionNotAllowed.
//
// Calls run side by side: libsecret's blocking calls each turn a main loop of
// their own on the calling thread, and nothing here is held while one waits
// for the person at the keyring's prompt, so a read never waits for another
// call's prompt. Only changes of one and the same item take turns.

#include <libsecret/secret.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "platform/Keychain.hpp"

namespace tarnwick {

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {
        "app.tarnwick.Keychain",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

struct ErrorBox {
    GError* error = nullptr;
    ~ErrorBox() {
        if (error) g_error_free(error);
    }
};

KeychainError errorFrom(const GError* error) {
    const std::string detail = error && error->message ? error->message : "";
    if (!error) return KeychainError(KeychainStatus::failed);
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED)
        return KeychainError(KeychainStatus::userCanceled, detail);
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        return KeychainError(KeychainStatus::interactionNotAllowed, detail);
    if (error->domain == G_DBUS_ERROR) {
        if (error->code == G_DBUS_ERROR_ACCESS_DENIED || error->code == G_DBUS_ERROR_AUTH_FAILED)
            return KeychainError(KeychainStatus::authFailed, detail);
        return KeychainError(KeychainStatus::serviceUnavailable, detail);
    }
    if (error->domain == G_IO_ERROR)  // no bus at all, closed connection, ...
        return KeychainError(KeychainStatus::serviceUnavailable, detail);
    return KeychainError(KeychainStatus::failed, detail);
}

// A Secret Service that answers but has no default (login) collection, or
// only a locked one, refuses a store in ways that vary with the service (a
// missing object, a prompt nobody can answer): asked afresh, it says which.
std::optional<KeychainError> collectionProblem() {
    ErrorBox e;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &e.error);
    if (!service) return std::nullopt;  // the original error already says no service answered
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &e.error);
    std::optional<KeychainError> problem;
    if (!collection && !e.error) {
        problem = KeychainError(KeychainStatus::noUnlockedCollection, "the Secret Service has no default keyring");
    } else if (collection && secret_collection_get_locked(collection)) {
        problem = KeychainError(KeychainStatus::noUnlockedCollection, "the default keyring is locked");
    }
    if (collection) g_object_unref(collection);
    g_object_unref(service);
    return problem;
}

GHashTable* attributesFor(std::string_view service, std::string_view account) {
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup("service"), g_strndup(service.data(), service.size()));
    g_hash_table_insert(attributes, g_strdup("account"), g_strndup(account.data(), account.size()));
    return attributes;
}

// The Secret Service has no atomic add, so the look and the store of
// addIfAbsent must not interleave with another change of the same item: the
// changes of one item take turns. A change waits only for the change of its
// own item under way, whose outcome its own depends on; reads and the other
// items never wait here.
class ItemTurns {
public:
    class Turn {
    public:
        Turn(ItemTurns& turns, std::string item) : turns_(turns), item_(std::move(item)) {}
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn() { turns_.release(item_); }

    private:
        ItemTurns& turns_;
        std::string item_;
    };

    [[nodiscard]] Turn take(std::string_view service, std::string_view account) {
        // The unit separator cannot occur in either name.
        std::string item = std::string(service) + '\x1f' + std::string(account);
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return !changing_.contains(item); });
        changing_.insert(item);
        return Turn(*this, std::move(item));
    }

private:
    void release(const std::string& item) {
        {
            std::lock_guard lock(mutex_);
            changing_.erase(item);
        }
        released_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable released_;
    std::set<std::string> changing_;  // the items a change is under way for; guarded by mutex_
};

// The app keeps one instance (Keychain::system), so its turns cover every
// change the app makes.
class SecretServiceKeychain final : public Keychain {
public:
    std::optional<Bytes> read(std::string_view service, std::string_view account, bool quiet) override {
        return readItem(service, account, quiet);
    }

    void write(std::string_view service, std::string_view account, ByteView data) override {
        const auto turn = turns_.take(service, account);
        store(service, account, data);
    }

    // Nothing to remove is no error; an item the keyring keeps locked is one.
    // A locked keyring is unlocked first, which may ask the person: libsecret's
    // own clear passes over locked items and answers as if it had removed them.
    void remove(std::string_view service, std::string_view account) override {
        const auto turn = turns_.take(service, account);
        ErrorBox e;
        SecretService* secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &e.error);
        if (!secretService) throw errorFrom(e.error);
        GHashTable* attributes = attributesFor(service, account);
        const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
        GList* items = secret_service_search_sync(secretService, schema(), attributes, flags, nullptr, &e.error);
        g_hash_table_unref(attributes);
        g_object_unref(secretService);
        if (e.error) throw errorFrom(e.error);
        std::optional<KeychainError> failure;
        for (GList* at = items; at && !failure; at = at->next) {
            auto* item = static_cast<SecretItem*>(at->data);
            if (secret_item_get_locked(item))
                failure = KeychainError(KeychainStatus::userCanceled, "the keyring stays locked");
            else if (!secret_item_delete_sync(item, nullptr, &e.error))
                failure = errorFrom(e.error);
        }
        g_list_free_full(items, g_object_unref);
        if (failure) throw *failure;
    }

    // Within this process the item's turn makes the look and the store one
    // step. A writer in another process may still slip in between: reading
    // back tells, and then its value is the one that stays.
    bool addIfAbsent(std::string_view service, std::string_view account, ByteView data) override {
        const auto turn = turns_.take(service, account);
        if (readItem(service, account, false)) return false;
        store(service, account, data);
        const auto stored = readItem(service, account, false);
        return stored && std::equal(stored->begin(), stored->end(), data.begin(), data.end());
    }

private:
    std::optional<Bytes> readItem(std::string_view service, std::string_view account, bool quiet) {
        ErrorBox e;
        SecretService* secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &e.error);
        if (!secretService) throw errorFrom(e.error);
        GHashTable* attributes = attributesFor(service, account);
        const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_LOAD_SECRETS |
                                                          (quiet ? SECRET_SEARCH_NONE : SECRET_SEARCH_UNLOCK));
        GList* items = secret_service_search_sync(secretService, schema(), attributes, flags, nullptr, &e.error);
        g_hash_table_unref(attributes);
        g_object_unref(secretService);
        if (e.error) throw errorFrom(e.error);

        std::optional<Bytes> result;
        std::optional<KeychainError> failure;
        if (items) {
            auto* item = static_cast<SecretItem*>(items->data);
            if (secret_item_get_locked(item)) {
                failure = KeychainError(quiet ? KeychainStatus::interactionNotAllowed : KeychainStatus::userCanceled,
                                        "the keyring is locked");
            } else if (SecretValue* value = secret_item_get_secret(item)) {
                gsize length = 0;
                const gchar* bytes = secret_value_get(value, &length);
                result = Bytes(reinterpret_cast<const uint8_t*>(bytes), reinterpret_cast<const uint8_t*>(bytes) + length);
                secret_value_unref(value);
            } else {
                failure = KeychainError(KeychainStatus::failed, "the item's secret could not be loaded");
            }
        }
        g_list_free_full(items, g_object_unref);
        if (failure) throw *failure;
        return result;
    }

    void store(std::string_view service, std::string_view account, ByteView data) {
        GHashTable* attributes = attributesFor(service, account);
        SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(data.data()), static_cast<gssize>(data.size()),
                                              "application/octet-stream");
        const std::string label = std::string(service) + " " + std::string(account);
        ErrorBox e;
        const gboolean ok = secret_password_storev_binary_sync(schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                                               label.c_str(), value, nullptr, &e.error);
        secret_value_unref(value);
        g_hash_table_unref(attributes);
        if (ok) return;
        // A service that answers but cannot make its login keyring may fail
        // the store with any D-Bus error (a prompter that cannot start, say):
        // ask it which; a service that is gone answers nothing here.
        if (auto problem = collectionProblem()) throw *problem;
        throw errorFrom(e.error);
    }

    ItemTurns turns_;
};

}  // namespace

std::shared_ptr<Keychain> makeSecretServiceKeychain() { return std::make_shared<SecretServiceKeychain>(); }

}  // namespace tarnwick
