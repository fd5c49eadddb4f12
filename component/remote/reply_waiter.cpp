#include "component/remote/reply_waiter.h"

#include <QRandomGenerator>

#include <utility>

namespace bina::remote {

namespace {

QByteArray randomPrefix()
{
    const quint64 value = QRandomGenerator::system()->generate64();
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof value).toHex();
}

}  // namespace

ReplyWaiter::ReplyWaiter() : prefix_(randomPrefix()) {}

QByteArray ReplyWaiter::newId()
{
    std::lock_guard lock(mutex_);
    return prefix_ + '-' + QByteArray::number(++next_);
}

QByteArray ReplyWaiter::begin()
{
    std::lock_guard lock(mutex_);
    current_ = prefix_ + '-' + QByteArray::number(++next_);
    result_.reset();
    return current_;
}

ReplyWaiter::Result ReplyWaiter::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return result_.has_value(); });
    Result result = result_.value_or(Result{});
    current_.clear();
    result_.reset();
    return result;
}

void ReplyWaiter::finish(std::unique_lock<std::mutex>& lock, Result result)
{
    if (current_.isEmpty() || result_)
        return;
    result_ = std::move(result);
    lock.unlock();
    changed_.notify_all();
}

bool ReplyWaiter::answer(const QByteArray& id, const Reply& reply)
{
    std::unique_lock lock(mutex_);
    if (id.isEmpty() || id != current_)
        return false;
    finish(lock, Result{Outcome::Answered, reply, {}});
    return true;
}

bool ReplyWaiter::malformed(const QByteArray& id, const QString& why)
{
    std::unique_lock lock(mutex_);
    if (id.isEmpty() || id != current_)
        return false;
    finish(lock, Result{Outcome::Malformed, {}, why});
    return true;
}

void ReplyWaiter::end(const QByteArray& id, Outcome outcome)
{
    std::unique_lock lock(mutex_);
    if (!id.isEmpty() && id == current_)
        finish(lock, Result{outcome, {}, {}});
}

void ReplyWaiter::abandon(Outcome outcome)
{
    std::unique_lock lock(mutex_);
    finish(lock, Result{outcome, {}, {}});
}

}  // namespace bina::remote
