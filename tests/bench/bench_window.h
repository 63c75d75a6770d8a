// SPDX-License-Identifier: MIT
// The main window as the window benchmarks use it: logged in to the
// reference backend as "demo", with the real root helper, in the network
// and mount namespaces the benchmark entered (test::enterWindowNamespaces)
// before it made its QApplication.
#pragma once

#include "helper_client.h"
#include "pas_mainfrm.h"
#include "refbackend_fixture.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace nivora::bench {

struct LoggedInWindow
{
    QTemporaryDir home;
    RefBackendFixture backend;
    std::unique_ptr<helper::HelperClient> helper;
    std::unique_ptr<Tfrmmain> main;

    // The machine with `resolvConf`, the backend, the helper and the window,
    // shown once its login is through; false (and why on stderr) otherwise.
    bool open(const QByteArray &resolvConf);
};

// Runs the event loop until `done` or `ms` have passed; whether it was done.
bool waitFor(const std::function<bool()> &done, int ms);

} // namespace nivora::bench
