<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BurnDlg::WifiBurnDlg</name>
    <message>
        <source>Sync address...</source>
        <translation>同步地址...</translation>
    </message>
    <message>
        <source>Select File</source>
        <translation>选择文件</translation>
    </message>
    <message>
        <source>Version </source>
        <translation>版本 </translation>
    </message>
    <message>
        <source>Burning over USB DFU is not supported by this build.</source>
        <translation>此版本不支持通过USB DFU烧录。</translation>
    </message>
</context>
<context>
    <name>WifiBurnDlg</name>
    <message>
        <source>MainWindow</source>
        <translation>主窗口</translation>
    </message>
    <message>
        <source>COM:</source>
        <translation>串口：</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Auto burn</source>
        <translation>自动烧录</translation>
    </message>
    <message>
        <source>Auto disconnect</source>
        <translation>自动断开</translation>
    </message>
    <message>
        <source>Select file </source>
        <translation>选择文件 </translation>
    </message>
    <message>
        <source>Import efuse</source>
        <translation>导入EFUSE</translation>
    </message>
    <message>
        <source>Read efuse</source>
        <translation>读取EFUSE</translation>
    </message>
    <message>
        <source>Send file</source>
        <translation>发送文件</translation>
    </message>
    <message>
        <source>Select target</source>
        <translation>选择目标</translation>
    </message>
    <message>
        <source>addr:</source>
        <translation>地址：</translation>
    </message>
    <message>
        <source>size:</source>
        <translation>大小：</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>复位</translation>
    </message>
    <message>
        <source>Erase all</source>
        <translation>全部擦除</translation>
    </message>
    <message>
        <source>Compare all</source>
        <translation>全部比对</translation>
    </message>
    <message>
        <source>Multiple burn</source>
        <translation>多路烧录</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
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
</TS>
