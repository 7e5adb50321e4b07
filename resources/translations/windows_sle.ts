<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BurnDlg::BurnDlgSle</name>
    <message>
        <source>MainWindow</source>
        <translation>主窗口</translation>
    </message>
    <message>
        <source>USB:</source>
        <translation>USB：</translation>
    </message>
    <message>
        <source>Address:</source>
        <translation>地址：</translation>
    </message>
    <message>
        <source>File:</source>
        <translation>文件：</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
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
        <source>Opening... 
</source>
        <translation>正在打开... 
</translation>
    </message>
    <message>
        <source>Close! 
</source>
        <translation>已关闭！ 
</translation>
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
        <source>Upgrade stopped.
</source>
        <translation>升级已停止。
</translation>
    </message>
    <message>
        <source>The dongle is not open: click Open first.
</source>
        <translation>适配器未打开：请先点击“打开”。
</translation>
    </message>
    <message>
        <source>No SLE device is chosen: wait until the search lists the board, then choose it.
</source>
        <translation>未选择 SLE 设备：请等待搜索列出单板，然后选择它。
</translation>
    </message>
    <message>
        <source>No board is connected: open the dongle and connect the board first.
</source>
        <translation>没有已连接的单板：请先打开适配器并连接单板。
</translation>
    </message>
    <message>
        <source>The upgrade is stopped before the board is disconnected.
</source>
        <translation>先停止升级，再断开单板。
</translation>
    </message>
    <message>
        <source>The upgrade is stopped before the dongle is closed.
</source>
        <translation>先停止升级，再关闭适配器。
</translation>
    </message>
    <message>
        <source>The upgrade is stopped before the window closes.
</source>
        <translation>先停止升级，再关闭窗口。
</translation>
    </message>
    <message>
        <source>The dongle is closed: click Open to use it again.
</source>
        <translation>适配器已关闭：如需再次使用，请点击“打开”。
</translation>
    </message>
</context>
</TS>
