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
        <source>Station %1 and station %2 both have %3. A port opens for one station only: give each station a port of its own, then connect again.</source>
        <translation>工位 %1 和工位 %2 都使用 %3。一个端口只能由一个工位打开：请为每个工位选择各自的端口，然后重新连接。</translation>
    </message>
    <message>
        <source>Station %1 and the robotic arm both have %2. A port opens for one of them only: give the robotic arm a port of its own, then connect again.</source>
        <translation>工位 %1 和机械臂都使用 %2。一个端口只能由其中一方打开：请为机械臂选择单独的端口，然后重新连接。</translation>
    </message>
    <message>
        <source>Station %1 has %2 while the line is connected. A port opens for one of them only: choose another port for the robotic arm.</source>
        <translation>产线连接期间工位 %1 正在使用 %2。一个端口只能由其中一方打开：请为机械臂选择其他端口。</translation>
    </message>
    <message>
        <source>Station %1</source>
        <translation>工位 %1</translation>
    </message>
    <message>
        <source>Station %1 (%2)</source>
        <translation>工位 %1（%2）</translation>
    </message>
    <message>
        <source>Robotic Arm Com Setting</source>
        <translation>机械臂串口设置</translation>
    </message>
    <message>
        <source>The current location has duplicate values</source>
        <translation>当前位置存在重复值</translation>
    </message>
    <message>
        <source>Save config</source>
        <translation>保存配置</translation>
    </message>
    <message>
        <source>Check COM</source>
        <translation>检测串口</translation>
    </message>
    <message>
        <source>Check COM..., please wait</source>
        <translation>正在检测串口，请稍候</translation>
    </message>
    <message>
        <source>Check finish, the result is as follows, whether to replace:</source>
        <translation>检测完成，结果如下，是否替换：</translation>
    </message>
    <message>
        <source>Please configure the serial port for the robotic arm first.</source>
        <translation>请先配置机械臂的串口。</translation>
    </message>
    <message>
        <source>Select File</source>
        <translation>选择文件</translation>
    </message>
    <message>
        <source>Robotic arm COM%1: the port does not open.</source>
        <translation>机械臂 COM%1：串口无法打开。</translation>
    </message>
    <message>
        <source>Robotic arm COM%1: the link is lost; connecting again.</source>
        <translation>机械臂 COM%1：连接已断开，正在重新连接。</translation>
    </message>
    <message>
        <source>Robotic arm COM%1: the link is back.</source>
        <translation>机械臂 COM%1：连接已恢复。</translation>
    </message>
    <message>
        <source>batch %1 (%2)</source>
        <translation>第%1批（%2）</translation>
    </message>
    <message>
        <source>Commands not sent: %1.</source>
        <translation>未发送的指令：%1。</translation>
    </message>
    <message>
        <source>Burn records are written again.</source>
        <translation>烧写记录已恢复写入。</translation>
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
        <source>No burn record</source>
        <translation>烧写记录未写入</translation>
    </message>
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
    <message>
        <source>No port</source>
        <translation>无端口</translation>
    </message>
</context>
</TS>
