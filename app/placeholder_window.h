// Stands in for the main window until the login and main windows arrive.
#pragma once

#include <QMainWindow>

namespace nivora {

class PlaceholderWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit PlaceholderWindow(QWidget *parent = nullptr);
};

} // namespace nivora
