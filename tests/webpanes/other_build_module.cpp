// SPDX-License-Identifier: MIT
// A browser module of another build, made for an earlier form of the
// interface: a valid Qt plugin whose identifier is not the client's.
#include <QObject>
#include <QtPlugin>

class OtherBuildModule : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.nivora.WebPanes/0")
};

#include "other_build_module.moc"
