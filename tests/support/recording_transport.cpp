/*
 * Stands in for real ports by writing down what a send cycle asks of them. The test holds a
 * RecordingTransport and hands out its factory, which makes a RecordingPort for each request; both
 * sides reach the same RecordedPorts through a shared_ptr. A port adds its own cycle entry when
 * constructed and appends its steps there, while opens and closes take their results from two
 * queues that the test fills before the cycle gets that far.
 */
#include "support/recording_transport.h"

#include <condition_variable>
#include <deque>
#include <mutex>

using namespace std::chrono_literals;

void PrintTo(const TransportStep &step, std::ostream *os)
{
    switch (step.kind) {
    case TransportStep::Kind::Open:
        *os << "open";
        break;
    case TransportStep::Kind::Pause:
        *os << "pause " << step.pause.count() << " ms";
        break;
    case TransportStep::Kind::Write:
        *os << "write \"" << step.bytes.toStdString() << '"';
        break;
    case TransportStep::Kind::Close:
        *os << "close";
        break;
    }
}

// Shared with every port made, which runs on the runner's thread.
struct RecordedPorts {
    mutable std::mutex mutex;
    std::condition_variable released;
    bool holding = false;
    std::deque<koltar::PortResult> openAnswers;
    std::deque<koltar::PortResult> closeAnswers;
    std::vector<RecordedCycle> cycles;
};

namespace {

// Bounds a hold that a failed test never released, so that the runner still ends.
constexpr auto UnreleasedHoldLimit = 10s;

class RecordingPort : public koltar::PortTransport
{
public:
    RecordingPort(std::shared_ptr<RecordedPorts> shared, const QString &device)
        : m_shared(std::move(shared))
    {
        const std::lock_guard lock(m_shared->mutex);
        // The index is taken before the push_back, so it names the entry about to be added. It
        // stays right when later ports make the vector grow, which a reference into it would not.
        m_cycle = m_shared->cycles.size();
        m_shared->cycles.push_back({device, {}});
    }

    koltar::PortResult open(const koltar::CycleWait &) override
    {
        std::unique_lock lock(m_shared->mutex);
        // The wait gives up the mutex while it sleeps, so the test can still read the cycles and
        // call release(). After the limit the open goes on as if released.
        m_shared->released.wait_for(lock, UnreleasedHoldLimit, [this] { return !m_shared->holding; });
        record(TransportStep::open());
        return next(m_shared->openAnswers);
    }

    void write(const QByteArray &bytes) override
    {
        const std::lock_guard lock(m_shared->mutex);
        record(TransportStep::write(bytes));
    }

    bool pause(std::chrono::milliseconds length, const koltar::CycleWait &wait) override
    {
        {
            // The lock ends with this block, so the callback below runs without it.
            const std::lock_guard lock(m_shared->mutex);
            record(TransportStep::pauseOf(length));
        }
        // Asks without waiting whether the cycle is to stop.
        return wait(0ms);
    }

    koltar::PortResult close(const std::function<void()> &whileHeld) override
    {
        koltar::PortResult result;
        {
            const std::lock_guard lock(m_shared->mutex);
            // The answer is taken first because whileHeld runs just for a close that succeeds. It
            // runs between the two locks: the mutex is not recursive, so a callback that reads the
            // record would otherwise block for good. The close is recorded after it.
            result = next(m_shared->closeAnswers);
        }
        if (result && whileHeld)
            whileHeld();
        const std::lock_guard lock(m_shared->mutex);
        record(TransportStep::close());
        return result;
    }

private:
    // The caller must hold the mutex, and so it is for next(), which changes the shared queues.
    void record(TransportStep step) { m_shared->cycles[m_cycle].steps.push_back(std::move(step)); }

    static koltar::PortResult next(std::deque<koltar::PortResult> &answers)
    {
        if (answers.empty())
            return {};
        koltar::PortResult answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }

    std::shared_ptr<RecordedPorts> m_shared;
    std::size_t m_cycle;
};

} // namespace

RecordingTransport::RecordingTransport() : m_shared(std::make_shared<RecordedPorts>()) {}

koltar::TransportFactory RecordingTransport::factory() const
{
    return [shared = m_shared](const koltar::SendCycleRequest &request) {
        return std::make_unique<RecordingPort>(shared, request.device);
    };
}

void RecordingTransport::answerNextOpen(koltar::PortResult result)
{
    const std::lock_guard lock(m_shared->mutex);
    m_shared->openAnswers.push_back(std::move(result));
}

void RecordingTransport::answerNextClose(koltar::PortResult result)
{
    const std::lock_guard lock(m_shared->mutex);
    m_shared->closeAnswers.push_back(std::move(result));
}

void RecordingTransport::holdOpens()
{
    const std::lock_guard lock(m_shared->mutex);
    m_shared->holding = true;
}

void RecordingTransport::release()
{
    {
        // Changing the flag under the mutex keeps an open from testing it and then missing the
        // notification.
        const std::lock_guard lock(m_shared->mutex);
        m_shared->holding = false;
    }
    m_shared->released.notify_all();
}

std::vector<RecordedCycle> RecordingTransport::cycles() const
{
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->cycles;
}

std::vector<QByteArray> RecordingTransport::writes() const
{
    std::vector<QByteArray> all;
    for (const RecordedCycle &cycle : cycles())
        for (const TransportStep &step : cycle.steps)
            if (step.kind == TransportStep::Kind::Write)
                all.push_back(step.bytes);
    return all;
}
