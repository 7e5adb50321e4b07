<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BurnDlgComDfu</name>
    <message>
        <source>MainWindow</source>
        <translation>主窗口</translation>
    </message>
    <message>
        <source>COM:</source>
        <translation>串口：</translation>
    </message>
    <message>
        <source>Vid: 0x</source>
        <translation>Vid：0x</translation>
    </message>
    <message>
        <source>Pid: 0x</source>
        <translation>Pid：0x</translation>
    </message>
    <message>
        <source>Erase mode:</source>
        <translation>擦除模式：</translation>
    </message>
    <message>
        <source>Select file</source>
        <translation>选择文件</translation>
    </message>
    <message>
        <source>Start burn</source>
        <translation>开始烧录</translation>
    </message>
    <message>
        <source>Multiple burn</source>
        <translation>多路烧录</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Option</source>
        <translation>选项</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
</context>
<context>
    <name>BurnDlg::BurnDlgComDfu</name>
    <message>
        <source>Reset the device...&#13;
</source>
        <translation>请复位设备...&#13;
</translation>
    </message>
    <message>
        <source>At least two partitions must be selected.</source>
        <translation>至少需要勾选两个分区。</translation>
    </message>
    <message>
        <source>Select File</source>
        <translation>选择文件</translation>
    </message>
    <message>
        <source>Embervox</source>
        <translation>Embervox</translation>
    </message>
    <message>
        <source>No valid Vid: enter the DFU device&apos;s USB vendor id in hexadecimal digits (1 to FFFF).</source>
        <translation>Vid 无效：请输入 DFU 设备的 USB 厂商 ID（十六进制数字，1 到 FFFF）。</translation>
    </message>
    <message>
        <source>No valid Pid: enter the DFU device&apos;s USB product id in hexadecimal digits (0 to FFFF).</source>
        <translation>Pid 无效：请输入 DFU 设备的 USB 产品 ID（十六进制数字，0 到 FFFF）。</translation>
    </message>
    <message>
        <source>Burn stopped.
</source>
        <translation>烧录已停止。
</translation>
    </message>
</context>
</TS>
