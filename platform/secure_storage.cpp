#include "platform/secure_storage.h"

#include "base/errors.h"
#include "base/json.h"
#include "platform/platform_info.h"

#include "base/async.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <mutex>

namespace ruvo::platform {

namespace {

class FileVault final : public BlobVault {
public:
    explicit FileVault(QString path) : m_path(std::move(path)), m_lock(m_path + QStringLiteral(".lock"))
    {
        m_lock.setStaleLockTime(30'000);
    }

    void lock() override
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        if (!m_lock.lock())
            throw StorageError(QStringLiteral("The secure store is locked."));
    }
    void unlock() override { m_lock.unlock(); }

    std::optional<QByteArray> load() override
    {
        QFile f(m_path);
        if (!f.exists())
            return std::nullopt;
        if (!f.open(QIODevice::ReadOnly))
            throw StorageError(QStringLiteral("The secure store could not be read."));
        return f.readAll();
    }

    void save(const QByteArray &block) override
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        QSaveFile f(m_path);
        if (!f.open(QIODevice::WriteOnly))
            throw StorageError(QStringLiteral("The secure store could not be written."));
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (f.write(block) != block.size() || !f.commit())
            throw StorageError(QStringLiteral("The secure store could not be written."));
    }

    void setAside() override
    {
        const QString aside = m_path + QStringLiteral(".corrupt");
        QFile::remove(aside);
        if (!QFile::rename(m_path, aside))
            QFile::remove(m_path);
    }

private:
    QString m_path;
    QLockFile m_lock;
};

class VaultStorage final : public SecureStorage {
public:
    explicit VaultStorage(std::unique_ptr<BlobVault> vault) : m_vault(std::move(vault))
    {
        // One worker: operations run in call order and never on the UI thread.
        m_pool.setMaxThreadCount(1);
        m_pool.setExpiryTimeout(-1);
    }
    ~VaultStorage() override { m_pool.waitForDone(); }

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // Lambdas are named before co_await: GCC 12 destroys a lambda temporary of a co_await
        // expression twice.
        std::function<std::optional<QString>()> op = [this, key]() -> std::optional<QString> {
            const auto map = loadMap();
            const auto it = map.find(json::jstr(key));
            if (it == map.end() || !it->value().is_string())
                return std::nullopt;
            return json::str(it->value().get_string());
        };
        co_return co_await run(std::move(op));
    }

    QCoro::Task<> write(QString key, QString value) override
    {
        std::function<std::optional<QString>()> op = [this, key, value]() -> std::optional<QString> {
            Locked guard(*m_vault);
            auto map = loadMap();
            map[json::jstr(key)] = json::value(value);
            m_vault->save(json::toBytes(map));
            return std::nullopt;
        };
        co_await run(std::move(op));
    }

    QCoro::Task<> remove(QString key) override
    {
        std::function<std::optional<QString>()> op = [this, key]() -> std::optional<QString> {
            Locked guard(*m_vault);
            auto map = loadMap();
            if (map.erase(json::jstr(key)) > 0)
                m_vault->save(json::toBytes(map));
            return std::nullopt;
        };
        co_await run(std::move(op));
    }

private:
    struct Locked {
        BlobVault &v;
        explicit Locked(BlobVault &vault) : v(vault) { v.lock(); }
        ~Locked() { v.unlock(); }
    };

    // Runs on the worker. Members whose key or value is not text are skipped.
    json::Object loadMap()
    {
        const auto block = m_vault->load();
        if (!block)
            return {};
        try {
            auto value = json::parse(*block);
            if (!value.is_object())
                throw json::ParseError("not an object");
            json::Object clean;
            for (const auto &kv : value.get_object())
                if (kv.value().is_string())
                    clean[kv.key()] = kv.value();
            return clean;
        } catch (const json::ParseError &) {
            m_vault->setAside();
            throw StorageError(QStringLiteral("The secure store could not be decoded."));
        }
    }

    // std::function, not a lambda type: GCC 12 mishandles lambda-typed coroutine parameters.
    QCoro::Task<std::optional<QString>> run(std::function<std::optional<QString>()> fn)
    {
        // The error crosses the thread as a value; exceptions never leave the worker.
        struct Outcome {
            std::optional<QString> value;
            std::optional<QString> error;
        };
        auto work = [fn]() -> Outcome {
            try {
                return {fn(), std::nullopt};
            } catch (const RuvoError &e) {
                return {std::nullopt, e.message()};
            } catch (const std::exception &) {
                return {std::nullopt, QStringLiteral("The secure store failed.")};
            }
        };
        auto future = QtConcurrent::run(&m_pool, std::move(work));
        const Outcome out = co_await awaitFuture(future);
        if (out.error)
            throw StorageError(*out.error);
        co_return out.value;
    }

    std::unique_ptr<BlobVault> m_vault;
    QThreadPool m_pool;
};

} // namespace

std::unique_ptr<BlobVault> makeFileVault(const QString &path) { return std::make_unique<FileVault>(path); }

std::shared_ptr<SecureStorage> makeVaultStorage(std::unique_ptr<BlobVault> vault)
{
    return std::make_shared<VaultStorage>(std::move(vault));
}

} // namespace ruvo::platform
