/*
 * Defines the shared strings that a login fills for MainWindow.
 */
#include "LoginValues.h"

QString cur_user_id;
QString cur_priv_1;
QString cur_priv_2;
QString cur_priv_3;
QString cur_priv_4;
QString cur_priv_5;
