<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>QObject</name>
    <message>
        <source>Upgrade</source>
        <translation>升级</translation>
    </message>
    <message>
        <source>Important Notice</source>
        <translation>重要提示</translation>
    </message>
    <message>
        <source>The current program is not running with administrator privileges, so some features may not be available. Do you want to continue? Click Yes to ignore this warning. Click No to exit the program, you will need to restart it with administrator privileges.</source>
        <translation>当前程序未以管理员权限运行，部分功能可能无法使用。是否继续？点击“是”忽略此警告，点击“否”退出程序，您需要以管理员权限重新启动程序。</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
</context>
<context>
    <name>LogFile</name>
    <message>
        <source>Cannot write the log to %1: %2.</source>
        <translation>无法写入日志 %1：%2。</translation>
    </message>
</context>
</TS>
