#include "core/common/async_state.h"
#include "core/state/app_scope.h"
#include "support/test_support.h"

#include <QCoroTimer>
#include <QSignalSpy>

class TestAppScope : public QObject
{
    Q_OBJECT
private slots:
    void asyncStateComputesOnFirstReadOnly()
    {
        int runs = 0;
        AsyncState<int> state([&runs]() -> QCoro::Task<int> { co_return ++runs; });
        QVERIFY(!state.hasStarted());
        QCOMPARE(runs, 0);
        QCOMPARE(drive(state.next()), 1);
        QCOMPARE(drive(state.next()), 1); // cached
        QCOMPARE(runs, 1);
    }

    void readingTheResultLeavesTheStoredValueIntact()
    {
        // QCoro 0.8 moves from a non-const lvalue handed to co_return; next() must copy.
        AsyncState<QString> state([]() -> QCoro::Task<QString> { co_return QStringLiteral("砚溪"); });
        QCOMPARE(drive(state.next()), QStringLiteral("砚溪"));
        QCOMPARE(drive(state.next()), QStringLiteral("砚溪"));
        QCOMPARE(state.value(), QStringLiteral("砚溪"));
    }

    void loadingKeepsPreviousValueAndNextYieldsNewResult()
    {
        int runs = 0;
        AsyncState<int> state([&runs]() -> QCoro::Task<int> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(30));
            co_return ++runs;
        });
        QCOMPARE(drive(state.next()), 1);
        QSignalSpy changed(&state, &AsyncStateBase::changed);
        state.invalidate();
        QVERIFY(state.isLoading());
        QCOMPARE(state.value(), 1); // previous value still shown
        QCOMPARE(drive(state.next()), 2);
        QVERIFY(!state.isLoading());
        QCOMPARE(changed.count(), 2); // loading, then data
    }

    void errorKeepsPreviousValueAndNextRethrows()
    {
        bool fail = false;
        AsyncState<int> state([&fail]() -> QCoro::Task<int> {
            if (fail)
                throw StateError(QStringLiteral("坏了"));
            co_return 7;
        });
        QCOMPARE(drive(state.next()), 7);
        fail = true;
        state.invalidate();
        QCOMPARE(failureOf(state.next()), QStringLiteral("坏了"));
        QVERIFY(state.hasError());
        QCOMPARE(state.errorTextForm(), QStringLiteral("Bad state: 坏了"));
        QCOMPARE(state.value(), 7);
        fail = false;
        state.invalidate();
        QCOMPARE(drive(state.next()), 7);
        QVERIFY(!state.hasError());
    }

    void supersededComputationIsDropped()
    {
        int runs = 0;
        AsyncState<int> state([&runs]() -> QCoro::Task<int> {
            const int mine = ++runs;
            co_await QCoro::sleepFor(std::chrono::milliseconds(mine == 1 ? 80 : 10));
            co_return mine;
        });
        state.ensure();
        state.invalidate(); // second computation replaces the slow first one
        QCOMPARE(drive(state.next()), 2);
        QTest::qWait(120);
        QCOMPARE(state.value(), 2);
    }

    void valueNotifiesOnlyOnChange()
    {
        Value<int> value(1);
        QSignalSpy changed(&value, &ValueBase::changed);
        value.set(1);
        value.set(2);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(value.get(), 2);
    }

    void scopeCreatesEachObjectOnceAndLazily()
    {
        TempProject project;
        AppScope scope(AppScopeOptions{project.root(), nullptr, 18789});
        QCOMPARE(&scope.configRepositoryProvider(), &scope.configRepositoryProvider());
        QCOMPARE(&scope.runtimeStatusProvider(), &scope.runtimeStatusProvider());
        QCOMPARE(scope.themeModeProvider().get(), ThemeMode::Dark);
        QCOMPARE(scope.runtimePendingActionProvider().get(), std::nullopt);
        QCOMPARE(scope.projectContextServiceProvider().paths().rootDir(), project.root());
        QVERIFY(!scope.configSnapshotProvider().hasStarted());
        const AppConfigSnapshot snapshot = drive(scope.configSnapshotProvider().next());
        QVERIFY(!snapshot.hasModelConfig());
    }
};

QTEST_GUILESS_MAIN(TestAppScope)
#include "test_app_scope.moc"
