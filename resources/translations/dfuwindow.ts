<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BurnDlg::BurnDlgDfu</name>
    <message>
        <source>Dfu</source>
        <translation>DFU</translation>
    </message>
    <message>
        <source>Auto dfu</source>
        <translation>自动 DFU</translation>
    </message>
    <message>
        <source>Hid dfu</source>
        <translation>HID DFU</translation>
    </message>
    <message>
        <source>Dfu mode:</source>
        <translation>DFU 模式：</translation>
    </message>
    <message>
        <source>USB:</source>
        <translation>USB：</translation>
    </message>
    <message>
        <source>USB: </source>
        <translation>USB： </translation>
    </message>
    <message>
        <source>Vid: 0x</source>
        <translation>Vid: 0x</translation>
    </message>
    <message>
        <source>Pid: 0x</source>
        <translation>Pid: 0x</translation>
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
    <message>
        <source>No USB device is chosen. Choose the board in the USB list.</source>
        <translation>未选择 USB 设备。请在 USB 列表中选择单板。</translation>
    </message>
    <message>
        <source>Multi-station burning is not available in this build.</source>
        <translation>此版本不支持多路烧录。</translation>
    </message>
    <message>
        <source>warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>The configuration file holds fewer USB locations than stations. Please check!</source>
        <translation>配置文件中USB位置个数少于配置的工位个数，请检查!</translation>
    </message>
    <message>
        <source>Burn stopped.
</source>
        <translation>烧录已停止。
</translation>
    </message>
</context>
</TS>
