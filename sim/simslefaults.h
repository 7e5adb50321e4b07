#pragma once
// Which injected faults strike an arrival at a step of the simulated SLE dongle or board. Each step
// counts its own arrivals; a fault strikes the arrival numbered N (#N, 1 by default). "silent" and
// "wrongid" take a count as their argument: that many arrivals in a row from N on are struck.
#include "sim/simbench.h"

#include <QHash>
#include <QList>
#include <QString>

namespace platform::sim {

class SleFaultPlan {
public:
    SleFaultPlan() = default;
    explicit SleFaultPlan(const QList<BenchFault>& faults) : faults_(faults) {}

    // Counts one arrival at `step` and returns the faults that strike it.
    QList<BenchFault> Arrive(const QString& step)
    {
        const int n = ++counts_[step];
        QList<BenchFault> striking;
        for (const BenchFault& fault : faults_) {
            if (!fault.where.isEmpty() && fault.where.compare(step, Qt::CaseInsensitive) != 0) {
                continue;
            }
            int span = 1;
            if ((fault.kind == QLatin1String("silent") || fault.kind == QLatin1String("wrongid")) &&
                !fault.argument.isEmpty()) {
                span = qMax(1, fault.argument.toInt());
            }
            if (n >= fault.occurrence && n < fault.occurrence + span) {
                striking.append(fault);
            }
        }
        return striking;
    }

    static bool Has(const QList<BenchFault>& faults, const char* kind, BenchFault* found = nullptr)
    {
        for (const BenchFault& fault : faults) {
            if (fault.kind == QLatin1String(kind)) {
                if (found != nullptr) {
                    *found = fault;
                }
                return true;
            }
        }
        return false;
    }

private:
    QList<BenchFault> faults_;
    QHash<QString, int> counts_;
};

}  // namespace platform::sim
