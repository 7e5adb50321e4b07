<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>MultipleBurn</name>
    <message>
        <source>Multiple Burn</source>
        <translation>多工位烧录</translation>
    </message>
    <message>
        <source>Connect all</source>
        <translation>全部连接</translation>
    </message>
    <message>
        <source>Disconnect all</source>
        <translation>全部断开</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>toolBar</source>
        <translation>工具栏</translation>
    </message>
</context>
<context>
    <name>BurnDlg::MultipleBurnDlg</name>
    <message>
        <source>Robotic Arm Com Setting</source>
        <translation>机械臂串口设置</translation>
    </message>
    <message>
        <source>The current location has duplicate values</source>
        <translation>当前位置存在重复值</translation>
    </message>
</context>
<context>
    <name>MultipleBurnDlgForOne</name>
    <message>
        <source>Form</source>
        <translation>工位</translation>
    </message>
</context>
<context>
    <name>BurnDlg::MultipleBurnDlgForOne</name>
    <message>
        <source>Pass</source>
        <translation>通过</translation>
    </message>
    <message>
        <source>Doing</source>
        <translation>进行中</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>等待</translation>
    </message>
    <message>
        <source>Fail</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
</context>
</TS>
